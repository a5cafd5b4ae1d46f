#include "chat/ClaudeMessagesProvider.h"
#include "chat/EnvelopeProviderChecks.h"

#include <QJsonArray>

using namespace tallowick;
using namespace tallowick::test;

namespace {

const QString kPath = QStringLiteral("/v1/messages");
const QByteArray kAnswerOk = R"({"content":[{"type":"text","text":"ok"}]})";
const ChatOptions kOptions{QStringLiteral("claude-x")};
const QString kURLNote = QStringLiteral("[Image URL omitted: only base64 data URLs are supported for Claude direct calls]");

using Role = ChatMessage::Role;

QJsonObject textPart(const QString &text)
{
    return {{QStringLiteral("type"), QStringLiteral("text")}, {QStringLiteral("text"), text}};
}

QJsonObject imagePart(const QString &mediaType, const QString &data)
{
    return {{QStringLiteral("type"), QStringLiteral("image")},
            {QStringLiteral("source"), QJsonObject{{QStringLiteral("type"), QStringLiteral("base64")},
                                                   {QStringLiteral("media_type"), mediaType},
                                                   {QStringLiteral("data"), data}}}};
}

} // namespace

class TestClaudeProvider : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void requestBody_data();
    void requestBody();
    void userImages_data();
    void userImages();
    void headers();
    void keyTest_data();
    void keyTest();
    void answerText_data();
    void answerText();
    void errors_data();
    void errors();
    void transportFailuresPassThrough();

private:
    ClaudeMessagesProvider provider(const QString &key = QStringLiteral("sk-ant-test"))
    {
        return {key, &m_session, m_server->url(kPath)};
    }
    // Sends and returns the request body the server received.
    QJsonObject sentBody(const QList<ChatMessage> &messages, const ChatOptions &options);

    std::unique_ptr<FakeHttpServer> m_server;
    HttpSession m_session;
};

void TestClaudeProvider::init()
{
    m_server = std::make_unique<FakeHttpServer>();
    m_server->route("POST", kPath, ScriptedResponse::json(200, kAnswerOk));
}

QJsonObject TestClaudeProvider::sentBody(const QList<ChatMessage> &messages, const ChatOptions &options)
{
    auto claude = provider();
    syncWait(claude.send(messages, options));
    if (m_server->requests().size() != 1)
        return {};
    return jsonObject(m_server->requests().first().body);
}

void TestClaudeProvider::requestBody_data()
{
    QTest::addColumn<QList<ChatMessage>>("messages");
    QTest::addColumn<ChatOptions>("options");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("system and developer folded, blank system dropped")
        << QList<ChatMessage>{ChatMessage(Role::system, QStringLiteral("S")),
                              ChatMessage(Role::developer, QStringLiteral("D")),
                              ChatMessage(Role::system, QStringLiteral(" \n\t ")),
                              ChatMessage(Role::user, QStringLiteral("Q"))}
        << kOptions
        << QByteArray(R"({"model":"claude-x","max_tokens":4096,"system":"System:\nS\n\nDeveloper:\nD",
               "messages":[{"role":"user","content":[{"type":"text","text":"Q"}]}]})");
    QTest::newRow("instruction images become notes, parts joined by line breaks")
        << QList<ChatMessage>{ChatMessage(Role::system, {ChatPart::imageData("png", QStringLiteral("image/png"))}),
                              ChatMessage(Role::developer, {ChatPart::text(QStringLiteral("  look:")),
                                                            ChatPart::imageURL(QStringLiteral("https://x/a.png")),
                                                            ChatPart::text(QStringLiteral("end \n"))})}
        << kOptions
        << QByteArray(R"({"model":"claude-x","max_tokens":4096,
               "system":"System:\n[Image omitted in system/developer context: image/png]\n\nDeveloper:\nlook:\n[Image URL omitted in system/developer context: https://x/a.png]\nend",
               "messages":[{"role":"user","content":[{"type":"text","text":""}]}]})");
    QTest::newRow("only a system message")
        << QList<ChatMessage>{ChatMessage(Role::system, QStringLiteral("S"))} << kOptions
        << QByteArray(R"({"model":"claude-x","max_tokens":4096,"system":"System:\nS",
               "messages":[{"role":"user","content":[{"type":"text","text":""}]}]})");
    QTest::newRow("no messages")
        << QList<ChatMessage>{} << kOptions
        << QByteArray(R"({"model":"claude-x","max_tokens":4096,
               "messages":[{"role":"user","content":[{"type":"text","text":""}]}]})");
    QTest::newRow("turns kept in order, unmerged, empty ones filled")
        << QList<ChatMessage>{ChatMessage(Role::assistant, QStringLiteral("A")),
                              ChatMessage(Role::user, QList<ChatPart>{}),
                              ChatMessage(Role::user, {ChatPart::text(QString()), ChatPart::text(QStringLiteral("B"))})}
        << kOptions
        << QByteArray(R"({"model":"claude-x","max_tokens":4096,"messages":[
               {"role":"assistant","content":[{"type":"text","text":"A"}]},
               {"role":"user","content":[{"type":"text","text":""}]},
               {"role":"user","content":[{"type":"text","text":""},{"type":"text","text":"B"}]}]})");
    QTest::newRow("max tokens and temperature")
        << QList<ChatMessage>{ChatMessage(Role::user, QStringLiteral("Q"))}
        << ChatOptions::make(QStringLiteral("claude-y"), 100, 0.25)
        << QByteArray(R"({"model":"claude-y","max_tokens":100,"temperature":0.25,
               "messages":[{"role":"user","content":[{"type":"text","text":"Q"}]}]})");
}

void TestClaudeProvider::requestBody()
{
    QFETCH(QList<ChatMessage>, messages);
    QFETCH(ChatOptions, options);
    QFETCH(QByteArray, expected);
    QCOMPARE(sentBody(messages, options), jsonObject(expected));
}

void TestClaudeProvider::userImages_data()
{
    QTest::addColumn<ChatPart>("part");
    QTest::addColumn<QJsonObject>("expected");

    QTest::newRow("jpg in capitals with blanks") << ChatPart::imageData("abc", QStringLiteral(" IMAGE/JPG "))
                                                 << imagePart(QStringLiteral("image/jpeg"), QStringLiteral("YWJj"));
    for (const char *type : {"image/jpeg", "image/png", "image/gif", "image/webp"})
        QTest::newRow(type) << ChatPart::imageData("abc", QString::fromLatin1(type))
                            << imagePart(QString::fromLatin1(type), QStringLiteral("YWJj"));
    QTest::newRow("bmp") << ChatPart::imageData("abc", QStringLiteral("image/bmp"))
                         << textPart(QStringLiteral("[Image omitted: unsupported MIME type image/bmp]"));
    QTest::newRow("bmp as written") << ChatPart::imageData("abc", QStringLiteral(" Image/BMP"))
                                    << textPart(QStringLiteral("[Image omitted: unsupported MIME type  Image/BMP]"));
    QTest::newRow("data URL") << ChatPart::imageURL(QStringLiteral("data:image/png;base64,AAAA"))
                              << imagePart(QStringLiteral("image/png"), QStringLiteral("AAAA"));
    QTest::newRow("data URL in capitals") << ChatPart::imageURL(QStringLiteral("DATA:Image/PNG;BASE64,AAAA"))
                                          << imagePart(QStringLiteral("image/png"), QStringLiteral("AAAA"));
    QTest::newRow("data URL jpg, payload unchanged") << ChatPart::imageURL(QStringLiteral("data: image/JPG ;base64, A A"))
                                                     << imagePart(QStringLiteral("image/jpeg"), QStringLiteral(" A A"));
    QTest::newRow("data URL without base64") << ChatPart::imageURL(QStringLiteral("data:image/png,AAAA"))
                                             << textPart(kURLNote);
    QTest::newRow("data URL empty payload") << ChatPart::imageURL(QStringLiteral("data:image/png;base64,"))
                                            << textPart(kURLNote);
    QTest::newRow("data URL svg") << ChatPart::imageURL(QStringLiteral("data:image/svg+xml;base64,AAAA"))
                                  << textPart(kURLNote);
    QTest::newRow("https URL") << ChatPart::imageURL(QStringLiteral("https://example.com/a.png")) << textPart(kURLNote);
}

void TestClaudeProvider::userImages()
{
    QFETCH(ChatPart, part);
    QFETCH(QJsonObject, expected);
    const QJsonObject body = sentBody({ChatMessage(Role::user, {part})}, kOptions);
    const QJsonArray expectedContent{expected};
    QCOMPARE(body.value(QStringLiteral("messages")).toArray().first().toObject().value(QStringLiteral("content")),
             QJsonValue(expectedContent));
}

void TestClaudeProvider::headers()
{
    auto claude = provider(QStringLiteral("sk-ant-k1"));
    syncWait(claude.send({}, kOptions));
    QCOMPARE(m_server->requests().size(), 1);
    const RecordedRequest &request = m_server->requests().first();
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.path, kPath);
    QVERIFY(request.query.isEmpty());
    QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
    QCOMPARE(request.header("x-api-key"), QByteArray("sk-ant-k1"));
    QCOMPARE(request.header("anthropic-version"), QByteArray("2023-06-01"));
    QVERIFY(!request.hasHeader("Authorization"));
}

void TestClaudeProvider::keyTest_data()
{
    addKeyRows();
}

void TestClaudeProvider::keyTest()
{
    QFETCH(QString, key);
    QFETCH(QByteArray, sent);
    auto claude = provider(key);
    verifyKeyTest<ClaudeMessagesProvider::APIError>(*m_server, claude.send({}, kOptions), "x-api-key", sent,
                                                    QStringLiteral("Anthropic API key is missing."));
}

void TestClaudeProvider::answerText_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("expected");
    QTest::newRow("only text parts count")
        << 200
        << QByteArray(R"({"id":"m","content":[{"type":"thinking","thinking":"hm","text":"no"},
               {"type":"text","text":"A"},{"type":"tool_use","id":"t","input":{}},{"type":"text","text":"B"}]})")
        << QStringLiteral("AB");
    QTest::newRow("text part without text") << 200 << QByteArray(R"({"content":[{"type":"text"},{"type":"text","text":null}]})")
                                            << QString();
    QTest::newRow("empty content") << 200 << QByteArray(R"({"content":[]})") << QString();
    QTest::newRow("299 and unicode") << 299 << QByteArray(R"({"content":[{"type":"text","text":"gr\u00fc\u00dfe \ud83d\ude00"}]})")
                                     << QStringLiteral("grüße 😀");
}

void TestClaudeProvider::answerText()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, expected);
    m_server->route("POST", kPath, ScriptedResponse::json(status, body));
    auto claude = provider();
    const ChatResult result = syncWait(claude.send({}, kOptions));
    QCOMPARE(result.text, expected);
    QCOMPARE(result.vendorPayload, std::optional<QByteArray>(body));
}

void TestClaudeProvider::errors_data()
{
    addErrorColumns();
    const auto decoding = ChatAPIError::Kind::decoding;
    const QString prefix = QStringLiteral("Claude decode error. Body: ");
    for (const char *body : {R"({"id":"m"})", R"({"content":{}})", R"({"content":[1]})", R"({"content":[{"text":"x"}]})",
                             R"({"content":[{"type":"text","text":1}]})", "[]"})
        QTest::addRow("undecodable: %s", body) << 200 << QByteArray(body) << decoding << prefix + QLatin1String(body);
    addExcerptRows(QStringLiteral("Claude"));
    addStatusRows(QStringLiteral("Claude"), kAnswerOk);
}

void TestClaudeProvider::errors()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(ChatAPIError::Kind, kind);
    QFETCH(QString, text);
    m_server->route("POST", kPath, ScriptedResponse{status, {}, body});
    auto claude = provider();
    verifyAPIError<ClaudeMessagesProvider::APIError>(claude.send({}, kOptions), kind, text, status);
}

void TestClaudeProvider::transportFailuresPassThrough()
{
    auto claude = provider();
    verifyTransportFailures(*m_server, kPath, claude, kOptions, kAnswerOk);
}

QTEST_GUILESS_MAIN(TestClaudeProvider)
#include "tst_claudeprovider.moc"
