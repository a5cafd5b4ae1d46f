#include "chat/EnvelopeProviderChecks.h"
#include "chat/GeminiGenerateContentProvider.h"

#include <QJsonArray>

using namespace tallowick;
using namespace tallowick::test;

namespace {

const QString kPath = QStringLiteral("/v1beta/models/gemini-x:generateContent");
const QByteArray kAnswerOk = R"({"candidates":[{"content":{"parts":[{"text":"ok"}]}}]})";
const ChatOptions kOptions{QStringLiteral("gemini-x")};
const QString kURLNote = QStringLiteral("[Image URL omitted: only base64 data URLs are supported for Gemini direct calls]");

using Role = ChatMessage::Role;

QJsonObject textPart(const QString &text)
{
    return {{QStringLiteral("text"), text}};
}

QJsonObject inlinePart(const QString &mimeType, const QString &data)
{
    return {{QStringLiteral("inlineData"),
             QJsonObject{{QStringLiteral("mimeType"), mimeType}, {QStringLiteral("data"), data}}}};
}

} // namespace

class TestGeminiProvider : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void requestBody_data();
    void requestBody();
    void turnImages_data();
    void turnImages();
    void keyTravelsInAHeader();
    void modelIsOnePathSegment_data();
    void modelIsOnePathSegment();
    void invalidURL_data();
    void invalidURL();
    void keyTest_data();
    void keyTest();
    void answerText_data();
    void answerText();
    void errors_data();
    void errors();
    void transportFailuresPassThrough();

private:
    GeminiGenerateContentProvider provider(const QString &key = QStringLiteral("AIza-test"))
    {
        return {key, &m_session, m_server->url(QStringLiteral("/v1beta"))};
    }
    // Sends and returns the request body the server received.
    QJsonObject sentBody(const QList<ChatMessage> &messages, const ChatOptions &options);

    std::unique_ptr<FakeHttpServer> m_server;
    HttpSession m_session;
};

void TestGeminiProvider::init()
{
    m_server = std::make_unique<FakeHttpServer>();
    m_server->route("POST", kPath, ScriptedResponse::json(200, kAnswerOk));
}

QJsonObject TestGeminiProvider::sentBody(const QList<ChatMessage> &messages, const ChatOptions &options)
{
    auto gemini = provider();
    syncWait(gemini.send(messages, options));
    if (m_server->requests().size() != 1)
        return {};
    return jsonObject(m_server->requests().first().body);
}

void TestGeminiProvider::requestBody_data()
{
    QTest::addColumn<QList<ChatMessage>>("messages");
    QTest::addColumn<ChatOptions>("options");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("system, then user")
        << QList<ChatMessage>{ChatMessage(Role::system, QStringLiteral("S")), ChatMessage(Role::user, QStringLiteral("Q"))}
        << kOptions
        << QByteArray(R"({"contents":[{"role":"user","parts":[{"text":"Follow these instructions:\nSystem:\nS"}]},
                                      {"role":"user","parts":[{"text":"Q"}]}]})");
    QTest::newRow("instructions go first, joined by a blank line")
        << QList<ChatMessage>{ChatMessage(Role::user, QStringLiteral("Q")),
                              ChatMessage(Role::system, {ChatPart::text(QStringLiteral(" S ")),
                                                         ChatPart::imageData("x", QStringLiteral("image/png"))}),
                              ChatMessage(Role::assistant, QStringLiteral("A")),
                              ChatMessage(Role::developer, {ChatPart::imageURL(QStringLiteral("https://x/d.png"))})}
        << kOptions
        << QByteArray(R"({"contents":[
               {"role":"user","parts":[{"text":"Follow these instructions:\nSystem:\nS \n[Image omitted in system/developer context: image/png]\n\nDeveloper:\n[Image URL omitted in system/developer context: https://x/d.png]"}]},
               {"role":"user","parts":[{"text":"Q"}]},
               {"role":"model","parts":[{"text":"A"}]}]})");
    QTest::newRow("blank system alone")
        << QList<ChatMessage>{ChatMessage(Role::system, QStringLiteral("  \n "))} << kOptions
        << QByteArray(R"({"contents":[{"role":"user","parts":[{"text":""}]}]})");
    QTest::newRow("no messages") << QList<ChatMessage>{} << kOptions
                                 << QByteArray(R"({"contents":[{"role":"user","parts":[{"text":""}]}]})");
    QTest::newRow("turns without parts")
        << QList<ChatMessage>{ChatMessage(Role::user, QList<ChatPart>{}), ChatMessage(Role::assistant, QList<ChatPart>{})}
        << kOptions
        << QByteArray(R"({"contents":[{"role":"user","parts":[{"text":""}]},{"role":"model","parts":[{"text":""}]}]})");
    QTest::newRow("max tokens only") << QList<ChatMessage>{} << ChatOptions::make(QStringLiteral("gemini-x"), 100, {})
                                     << QByteArray(R"({"contents":[{"role":"user","parts":[{"text":""}]}],
                                            "generationConfig":{"maxOutputTokens":100}})");
    QTest::newRow("temperature only") << QList<ChatMessage>{} << ChatOptions::make(QStringLiteral("gemini-x"), {}, 0.25)
                                      << QByteArray(R"({"contents":[{"role":"user","parts":[{"text":""}]}],
                                             "generationConfig":{"temperature":0.25}})");
    QTest::newRow("both") << QList<ChatMessage>{} << ChatOptions::make(QStringLiteral("gemini-x"), 7, 1.5)
                          << QByteArray(R"({"contents":[{"role":"user","parts":[{"text":""}]}],
                                 "generationConfig":{"maxOutputTokens":7,"temperature":1.5}})");
}

void TestGeminiProvider::requestBody()
{
    QFETCH(QList<ChatMessage>, messages);
    QFETCH(ChatOptions, options);
    QFETCH(QByteArray, expected);
    QCOMPARE(sentBody(messages, options), jsonObject(expected));
}

void TestGeminiProvider::turnImages_data()
{
    QTest::addColumn<ChatPart>("part");
    QTest::addColumn<QJsonObject>("expected");

    QTest::newRow("jpg in capitals with a trailing space") << ChatPart::imageData("abc", QStringLiteral("IMAGE/JPG "))
                                                           << inlinePart(QStringLiteral("image/jpeg"), QStringLiteral("YWJj"));
    QTest::newRow("any image type") << ChatPart::imageData("abc", QStringLiteral("Image/HEIC"))
                                    << inlinePart(QStringLiteral("image/heic"), QStringLiteral("YWJj"));
    QTest::newRow("pdf as written") << ChatPart::imageData("abc", QStringLiteral(" Application/PDF"))
                                    << textPart(QStringLiteral("[Image omitted: unsupported MIME type  Application/PDF]"));
    QTest::newRow("data URL, payload unchanged") << ChatPart::imageURL(QStringLiteral("data:image/png;base64,AA A"))
                                                 << inlinePart(QStringLiteral("image/png"), QStringLiteral("AA A"));
    QTest::newRow("data URL jpg") << ChatPart::imageURL(QStringLiteral("Data:IMAGE/JPG;Base64,AAAA"))
                                  << inlinePart(QStringLiteral("image/jpeg"), QStringLiteral("AAAA"));
    QTest::newRow("data URL svg") << ChatPart::imageURL(QStringLiteral("data:image/svg+xml;base64,AAAA"))
                                  << inlinePart(QStringLiteral("image/svg+xml"), QStringLiteral("AAAA"));
    QTest::newRow("data URL of text") << ChatPart::imageURL(QStringLiteral("data:text/plain;base64,QQ=="))
                                      << textPart(kURLNote);
    QTest::newRow("data URL without base64") << ChatPart::imageURL(QStringLiteral("data:image/png,AAAA"))
                                             << textPart(kURLNote);
    QTest::newRow("web address") << ChatPart::imageURL(QStringLiteral("https://example.com/a.png")) << textPart(kURLNote);
}

void TestGeminiProvider::turnImages()
{
    QFETCH(ChatPart, part);
    QFETCH(QJsonObject, expected);
    const QJsonObject body = sentBody({ChatMessage(Role::assistant, {part})}, kOptions);
    const QJsonArray expectedParts{expected};
    QCOMPARE(body.value(QStringLiteral("contents")).toArray().first().toObject().value(QStringLiteral("parts")),
             QJsonValue(expectedParts));
}

void TestGeminiProvider::keyTravelsInAHeader()
{
    auto gemini = provider(QStringLiteral("AIza-k1"));
    syncWait(gemini.send({}, kOptions));
    QCOMPARE(m_server->requests().size(), 1);
    const RecordedRequest &request = m_server->requests().first();
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.path, kPath);
    QVERIFY2(request.query.isEmpty(), qPrintable(request.query));
    QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
    QCOMPARE(request.header("x-goog-api-key"), QByteArray("AIza-k1"));
    QVERIFY(!request.hasHeader("Authorization"));
}

void TestGeminiProvider::modelIsOnePathSegment_data()
{
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("path");
    QTest::newRow("plain") << QStringLiteral("/v1beta") << QStringLiteral("gemini-2.5-flash")
                           << QStringLiteral("/v1beta/models/gemini-2.5-flash:generateContent");
    QTest::newRow("base with a trailing slash") << QStringLiteral("/v1beta/") << QStringLiteral("g")
                                                << QStringLiteral("/v1beta/models/g:generateContent");
    QTest::newRow("slash, blank, query and fragment marks, percent")
        << QStringLiteral("/v1beta") << QStringLiteral("a/b c?d#e%f")
        << QStringLiteral("/v1beta/models/a%2Fb%20c%3Fd%23e%25f:generateContent");
    QTest::newRow("segment characters stay") << QStringLiteral("/v1beta") << QStringLiteral("tuned:x@y+z=1")
                                             << QStringLiteral("/v1beta/models/tuned:x@y+z=1:generateContent");
    QTest::newRow("dots are no dot segment") << QStringLiteral("/v1beta") << QStringLiteral("..")
                                             << QStringLiteral("/v1beta/models/..:generateContent");
    QTest::newRow("non-ASCII") << QStringLiteral("/v1beta") << QStringLiteral("gémini")
                               << QStringLiteral("/v1beta/models/g%C3%A9mini:generateContent");
    QTest::newRow("empty") << QStringLiteral("/v1beta") << QString() << QStringLiteral("/v1beta/models/:generateContent");
}

void TestGeminiProvider::modelIsOnePathSegment()
{
    QFETCH(QString, base);
    QFETCH(QString, model);
    QFETCH(QString, path);
    m_server->setHandler([](const RecordedRequest &) { return ScriptedResponse::json(200, kAnswerOk); });
    GeminiGenerateContentProvider gemini(QStringLiteral("k"), &m_session, m_server->url(base));
    QCOMPARE(syncWait(gemini.send({}, {model})).text, QStringLiteral("ok"));
    QCOMPARE(m_server->requests().size(), 1);
    QCOMPARE(m_server->requests().first().path, path);
    QVERIFY(m_server->requests().first().query.isEmpty());
}

void TestGeminiProvider::invalidURL_data()
{
    QTest::addColumn<QUrl>("base");
    QTest::addColumn<QString>("model");
    QTest::newRow("unpaired surrogate in the model") << QUrl() << QStringLiteral("gemini") + QChar(0xD800);
    QTest::newRow("invalid base") << QUrl(QStringLiteral("http://exa mple.com/v1beta")) << QStringLiteral("gemini");
}

void TestGeminiProvider::invalidURL()
{
    QFETCH(QUrl, base);
    QFETCH(QString, model);
    GeminiGenerateContentProvider gemini(QStringLiteral("k"), &m_session,
                                         base.isEmpty() ? m_server->url(QStringLiteral("/v1beta")) : base);
    const auto error = failureOf<GeminiGenerateContentProvider::APIError>(gemini.send({}, {model}));
    QVERIFY(error);
    QCOMPARE(error->kind(), ChatAPIError::Kind::invalidURL);
    QCOMPARE(error->text(), QStringLiteral("Gemini URL is invalid."));
    QVERIFY(m_server->requests().isEmpty());
}

void TestGeminiProvider::keyTest_data()
{
    addKeyRows();
}

void TestGeminiProvider::keyTest()
{
    QFETCH(QString, key);
    QFETCH(QByteArray, sent);
    auto gemini = provider(key);
    verifyKeyTest<GeminiGenerateContentProvider::APIError>(*m_server, gemini.send({}, kOptions), "x-goog-api-key",
                                                           sent, QStringLiteral("Gemini API key is missing."));
}

void TestGeminiProvider::answerText_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("expected");
    QTest::newRow("two candidates, one without content")
        << 200
        << QByteArray(R"({"candidates":[{"content":{"role":"model","parts":[{"text":"A"},{"functionCall":{}},{"text":"B"}]}},
               {"finishReason":"SAFETY"},{"content":{}},{"content":{"parts":[{"text":"C"}]}}],"usageMetadata":{}})")
        << QStringLiteral("ABC");
    QTest::newRow("no candidates") << 200 << QByteArray("{}") << QString();
    QTest::newRow("null members") << 200 << QByteArray(R"({"candidates":[{"content":{"parts":null}},{"content":null}]})")
                                  << QString();
    QTest::newRow("299 and unicode") << 299 << QByteArray(R"({"candidates":[{"content":{"parts":[{"text":"gr\u00fc\u00dfe \ud83d\ude00"}]}}]})")
                                     << QStringLiteral("grüße 😀");
}

void TestGeminiProvider::answerText()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, expected);
    m_server->route("POST", kPath, ScriptedResponse::json(status, body));
    auto gemini = provider();
    const ChatResult result = syncWait(gemini.send({}, kOptions));
    QCOMPARE(result.text, expected);
    QCOMPARE(result.vendorPayload, std::optional<QByteArray>(body));
}

void TestGeminiProvider::errors_data()
{
    addErrorColumns();
    const auto decoding = ChatAPIError::Kind::decoding;
    const QString prefix = QStringLiteral("Gemini decode error. Body: ");
    for (const char *body : {R"({"candidates":{}})", R"({"candidates":[1]})", R"({"candidates":[{"content":[]}]})",
                             R"({"candidates":[{"content":{"parts":[{"text":5}]}}]})", "[]"})
        QTest::addRow("undecodable: %s", body) << 200 << QByteArray(body) << decoding << prefix + QLatin1String(body);
    addExcerptRows(QStringLiteral("Gemini"));
    addStatusRows(QStringLiteral("Gemini"), kAnswerOk);
}

void TestGeminiProvider::errors()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(ChatAPIError::Kind, kind);
    QFETCH(QString, text);
    m_server->route("POST", kPath, ScriptedResponse{status, {}, body});
    auto gemini = provider();
    verifyAPIError<GeminiGenerateContentProvider::APIError>(gemini.send({}, kOptions), kind, text, status);
}

void TestGeminiProvider::transportFailuresPassThrough()
{
    auto gemini = provider();
    verifyTransportFailures(*m_server, kPath, gemini, kOptions, kAnswerOk);
}

QTEST_GUILESS_MAIN(TestGeminiProvider)
#include "tst_geminiprovider.moc"
