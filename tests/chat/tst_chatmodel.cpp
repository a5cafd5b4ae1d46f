#include "chat/ChatModel.h"
#include "platform/Json.h"

#include <QJsonArray>
#include <QTest>

using namespace tallowick;

Q_DECLARE_METATYPE(std::optional<double>)

class TestChatModel : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void temperatureRule_data();
    void temperatureRule();
    void flattenedText_data();
    void flattenedText();
    void dataURL();
    void partJsonRoundTrip();
    void partDecodingIsStrict_data();
    void partDecodingIsStrict();
};

void TestChatModel::temperatureRule_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<bool>("keepsTemperature");
    QTest::newRow("gpt-5") << "gpt-5" << false;
    QTest::newRow("gpt-5-mini") << "gpt-5-mini" << false;
    QTest::newRow("gpt-5-nano") << "gpt-5-nano" << false;
    QTest::newRow("upper case") << "GPT-5" << true;
    QTest::newRow("pro") << "gpt-5-pro" << true;
    QTest::newRow("5.1") << "gpt-5.1" << true;
    QTest::newRow("leading blank") << " gpt-5" << true;
    QTest::newRow("gpt-4.1") << "gpt-4.1" << true;
}

void TestChatModel::temperatureRule()
{
    QFETCH(QString, model);
    QFETCH(bool, keepsTemperature);
    const ChatOptions options = ChatOptions::make(model, 4096, 0.2);
    QCOMPARE(options.model, model);
    QCOMPARE(options.maxTokens, std::optional<int>(4096));
    QCOMPARE(options.temperature.has_value(), keepsTemperature);
    if (keepsTemperature)
        QCOMPARE(*options.temperature, 0.2);
}

void TestChatModel::flattenedText_data()
{
    QTest::addColumn<QList<ChatPart>>("parts");
    QTest::addColumn<QString>("expected");
    QTest::newRow("no parts") << QList<ChatPart>{} << QString();
    QTest::newRow("2047 bytes") << QList<ChatPart>{ChatPart::imageData(QByteArray(2047, 'x'), QStringLiteral("image/png"))}
                                << QStringLiteral("[Image attachment: image/png, 1 KB]");
    QTest::newRow("1023 bytes") << QList<ChatPart>{ChatPart::imageData(QByteArray(1023, 'x'), QStringLiteral("image/png"))}
                                << QStringLiteral("[Image attachment: image/png, 0 KB]");
    QTest::newRow("text then url") << QList<ChatPart>{ChatPart::text(QStringLiteral("a")), ChatPart::imageURL(QStringLiteral("u"))}
                                   << QStringLiteral("a\n[Image URL attachment]\nu");
    QTest::newRow("trims unicode space") << QList<ChatPart>{ChatPart::text(QStringLiteral("\u00a0 x\u2003\n"))} << QStringLiteral("x");
}

void TestChatModel::flattenedText()
{
    QFETCH(QList<ChatPart>, parts);
    QFETCH(QString, expected);
    QCOMPARE(ChatMessage(ChatMessage::Role::user, parts).flattenedText(), expected);
}

void TestChatModel::dataURL()
{
    const QString upper = QStringLiteral("DATA:image/png;base64,AAAA");
    QCOMPARE(ChatPart::imageURL(upper).dataURL(), std::optional<QString>(upper));
    QCOMPARE(ChatPart::imageURL(QStringLiteral("https://x/y.png")).dataURL(), std::nullopt);
    QCOMPARE(ChatPart::text(QStringLiteral("data:x")).dataURL(), std::nullopt);
    QCOMPARE(ChatPart::imageData("abc", QStringLiteral("image/png")).dataURL(),
             std::optional<QString>(QStringLiteral("data:image/png;base64,YWJj")));
}

void TestChatModel::partJsonRoundTrip()
{
    const QJsonObject image = toJson(ChatPart::imageData("abc", QStringLiteral("image/png")));
    QCOMPARE(image, (QJsonObject{{"kind", "imageData"}, {"data", "YWJj"}, {"mime", "image/png"}}));
    const QList<ChatPart> parts{ChatPart::text(QStringLiteral("t")), ChatPart::imageURL(QStringLiteral("u")),
                                ChatPart::imageData(QByteArray("\x00\xff", 2), QStringLiteral("image/jpeg"))};
    for (const ChatPart &part : parts)
        QCOMPARE(chatPartFromJson(toJson(part)), part);
}

void TestChatModel::partDecodingIsStrict_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::newRow("unknown kind") << QByteArray(R"({"kind":"video","text":"x"})");
    QTest::newRow("no kind") << QByteArray(R"({"text":"x"})");
    QTest::newRow("missing text") << QByteArray(R"({"kind":"text"})");
    QTest::newRow("text not string") << QByteArray(R"({"kind":"text","text":1})");
    QTest::newRow("missing mime") << QByteArray(R"({"kind":"imageData","data":"YWJj"})");
    QTest::newRow("bad base64") << QByteArray(R"({"kind":"imageData","data":"YW*j","mime":"image/png"})");
    QTest::newRow("unpadded base64") << QByteArray(R"({"kind":"imageData","data":"YWJjZA","mime":"image/png"})");
    QTest::newRow("url missing") << QByteArray(R"({"kind":"imageURL"})");
}

void TestChatModel::partDecodingIsStrict()
{
    QFETCH(QByteArray, json);
    QVERIFY_THROWS_EXCEPTION(DecodingError, chatPartFromJson(json::parseObject(json)));
}

QTEST_GUILESS_MAIN(TestChatModel)
#include "tst_chatmodel.moc"
