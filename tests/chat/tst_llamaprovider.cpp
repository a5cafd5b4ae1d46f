/*
 * Tests the Llama chat-completions provider against a local fake HTTP server. The tests cover the
 * path it posts to under a given root, the JSON body and bearer header it sends, how it reads the
 * answer text, and how it turns bodies and statuses into errors. Each test function gets a fresh
 * server through init, routes a scripted response, sends through the provider and waits with
 * syncWait. Key checks, outcome checks and transport failures use shared helpers from the provider
 * test support, so only Llama-specific rows and strings live here.
 */
#include "chat/LlamaChatCompletionsProvider.h"
#include "chat/ProviderTestSupport.h"

#include <QTest>

using namespace tallowick;
using namespace tallowick::test;

namespace {

const QString kPath = QStringLiteral("/v1/chat/completions");
// The smallest success body the provider accepts; its answer text is ok.
const QByteArray kAnswerOk = R"({"completion_message":{"role":"assistant","content":{"type":"text","text":"ok"}}})";
// Sets only the model, so requests built with these options carry no max_tokens or temperature.
const ChatOptions kOptions{QStringLiteral("Llama-4-Maverick")};

using Role = ChatMessage::Role;

} // namespace

class TestLlamaProvider : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void endpointUnderRoot_data();
    void endpointUnderRoot();
    void requestBody_data();
    void requestBody();
    void keyTest_data();
    void keyTest();
    void answerText_data();
    void answerText();
    void undecodableSuccessBody_data();
    void undecodableSuccessBody();
    void statusRule_data();
    void statusRule();
    void transportFailuresPassThrough();

private:
    // Each provider posts to the current test's fake server and shares the one HttpSession member.
    LlamaChatCompletionsProvider provider(const QString &key = QStringLiteral("llm-test"))
    {
        return {key, m_server->url(), &m_session};
    }

    std::unique_ptr<FakeHttpServer> m_server;
    HttpSession m_session;
};

// Runs before each test function, so routes and recorded requests never carry over between tests.
void TestLlamaProvider::init()
{
    m_server = std::make_unique<FakeHttpServer>();
}

// The API path is appended to the root's own path with no doubled or missing slash. An empty path
// and / both give /v1/chat/completions, and /proxy and /proxy/ both give
// /proxy/v1/chat/completions.
void TestLlamaProvider::endpointUnderRoot_data()
{
    QTest::addColumn<QString>("rootPath");
    QTest::addColumn<QString>("expectedPath");
    QTest::newRow("slash") << QStringLiteral("/") << QStringLiteral("/v1/chat/completions");
    QTest::newRow("no path") << QString() << QStringLiteral("/v1/chat/completions");
    QTest::newRow("path") << QStringLiteral("/proxy") << QStringLiteral("/proxy/v1/chat/completions");
    QTest::newRow("path with slash") << QStringLiteral("/proxy/") << QStringLiteral("/proxy/v1/chat/completions");
}

// The route exists only at the expected path, so a post anywhere else would not return ok, and the
// recorded path is compared as well.
void TestLlamaProvider::endpointUnderRoot()
{
    QFETCH(QString, rootPath);
    QFETCH(QString, expectedPath);
    m_server->route("POST", expectedPath, ScriptedResponse::json(200, kAnswerOk));
    QUrl root = m_server->url();
    root.setPath(rootPath);
    LlamaChatCompletionsProvider llama(QStringLiteral("k"), root, &m_session);
    QCOMPARE(syncWait(llama.send({}, kOptions)).text, QStringLiteral("ok"));
    QCOMPARE(m_server->requests().size(), 1);
    QCOMPARE(m_server->requests().first().path, expectedPath);
}

// Pins the exact request JSON. Every message keeps its role and its place, and its content is an
// array of typed parts. Inline image bytes become a base64 data URL, so abc with image/png becomes
// data:image/png;base64,YWJj, while https and data URLs pass through unchanged. max_tokens and
// temperature appear only when set, and a message with no parts keeps an empty content array.
void TestLlamaProvider::requestBody_data()
{
    QTest::addColumn<QList<ChatMessage>>("messages");
    QTest::addColumn<ChatOptions>("options");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("every role in place, images as URLs")
        << QList<ChatMessage>{ChatMessage(Role::system, QStringLiteral("S")),
                              ChatMessage(Role::user, {ChatPart::text(QStringLiteral("Q")),
                                                       ChatPart::imageData("abc", QStringLiteral("image/png")),
                                                       ChatPart::imageURL(QStringLiteral("https://x/a.png")),
                                                       ChatPart::imageURL(QStringLiteral("data:image/gif;base64,R0"))}),
                              ChatMessage(Role::assistant, QStringLiteral("A")),
                              ChatMessage(Role::developer, QStringLiteral("D"))}
        << ChatOptions::make(QStringLiteral("Llama-4-Maverick"), 4096, 0.2)
        << QByteArray(R"({"model":"Llama-4-Maverick","max_tokens":4096,"temperature":0.2,"messages":[
               {"role":"system","content":[{"type":"text","text":"S"}]},
               {"role":"user","content":[{"type":"text","text":"Q"},
                   {"type":"image_url","image_url":{"url":"data:image/png;base64,YWJj"}},
                   {"type":"image_url","image_url":{"url":"https://x/a.png"}},
                   {"type":"image_url","image_url":{"url":"data:image/gif;base64,R0"}}]},
               {"role":"assistant","content":[{"type":"text","text":"A"}]},
               {"role":"developer","content":[{"type":"text","text":"D"}]}]})");
    QTest::newRow("no options: model and messages only")
        << QList<ChatMessage>{ChatMessage(Role::user, QStringLiteral("hi"))} << kOptions
        << QByteArray(R"({"model":"Llama-4-Maverick","messages":[{"role":"user","content":[{"type":"text","text":"hi"}]}]})");
    QTest::newRow("message without parts is kept empty")
        << QList<ChatMessage>{ChatMessage(Role::user, QList<ChatPart>{}), ChatMessage(Role::user, QStringLiteral("x"))}
        << ChatOptions{QStringLiteral("m"), 10, std::nullopt}
        << QByteArray(R"({"model":"m","max_tokens":10,"messages":[{"role":"user","content":[]},
               {"role":"user","content":[{"type":"text","text":"x"}]}]})");
}

// The key given to provider is sent as Bearer followed by the key.
void TestLlamaProvider::requestBody()
{
    QFETCH(QList<ChatMessage>, messages);
    QFETCH(ChatOptions, options);
    QFETCH(QByteArray, expected);
    m_server->route("POST", kPath, ScriptedResponse::json(200, kAnswerOk));
    auto llama = provider();
    syncWait(llama.send(messages, options));

    verifyJsonPost(*m_server, expected);
    QCOMPARE(m_server->requests().first().header("Authorization"), QByteArray("Bearer llm-test"));
}

// The shared rows supply key and errorText; only the missing-key message is specific to Llama.
void TestLlamaProvider::keyTest_data()
{
    addKeyTestRows(QStringLiteral("Llama API key is missing."));
}

void TestLlamaProvider::keyTest()
{
    QFETCH(QString, key);
    QFETCH(QString, errorText);
    m_server->route("POST", kPath, ScriptedResponse::json(200, kAnswerOk));
    auto llama = provider(key);
    verifyKeyTest<LlamaChatCompletionsProvider::APIError>(llama.send({}, kOptions), errorText, *m_server,
                                                          "Authorization", "Bearer  sk-x");
}

// The answer is completion_message.content.text, and fields around it are ignored. Content without
// text, or with null text, gives an empty answer rather than an error.
void TestLlamaProvider::answerText_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("expected");
    QTest::newRow("text") << QByteArray(R"({"id":"x","completion_message":{"role":"assistant","stop_reason":"stop",
                                 "content":{"type":"text","text":"Hello"}},"metrics":[]})")
                          << QStringLiteral("Hello");
    QTest::newRow("content without text") << QByteArray(R"({"completion_message":{"role":"assistant","content":{}}})")
                                          << QString();
    QTest::newRow("null text and stop reason")
        << QByteArray(R"({"completion_message":{"role":"assistant","stop_reason":null,"content":{"text":null}}})")
        << QString();
}

// vendorPayload holds the whole response body byte for byte, whatever the answer text was.
void TestLlamaProvider::answerText()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, expected);
    m_server->route("POST", kPath, ScriptedResponse::json(200, body));
    auto llama = provider();
    const ChatResult result = syncWait(llama.send({}, kOptions));
    QCOMPARE(result.text, expected);
    QCOMPARE(result.vendorPayload, std::optional<QByteArray>(body));
}

// A 200 body that lacks completion_message, its role or its content, or whose text is not a
// string, fails as a decoding error that quotes the body. A body that is not UTF-8 is quoted as
// <non-utf8 body>.
void TestLlamaProvider::undecodableSuccessBody_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("errorBody");
    const QByteArray noCompletion = R"({"choices":[{"message":{"content":"hi"}}]})";
    QTest::newRow("no completion_message") << noCompletion << QString::fromUtf8(noCompletion);
    const QByteArray noRole = R"({"completion_message":{"content":{"text":"hi"}}})";
    QTest::newRow("no role") << noRole << QString::fromUtf8(noRole);
    const QByteArray noContent = R"({"completion_message":{"role":"assistant"}})";
    QTest::newRow("no content") << noContent << QString::fromUtf8(noContent);
    const QByteArray textNumber = R"({"completion_message":{"role":"assistant","content":{"text":1}}})";
    QTest::newRow("text not a string") << textNumber << QString::fromUtf8(textNumber);
    QTest::newRow("not UTF-8") << QByteArray("\xc3\x28") << QStringLiteral("<non-utf8 body>");
    // 900 characters of two code points each: the excerpt counts characters, not code units.
    QTest::newRow("first 800 characters") << QStringLiteral("e\u0301").repeated(900).toUtf8()
                                          << QStringLiteral("e\u0301").repeated(800);
}

// The quoted body is cut to its first 800 characters. The last row sends 900 characters of two
// UTF-16 units each, 1800 units in all, and expects 800 characters, or 1600 units; a cut counted
// in units would keep only 400 characters.
void TestLlamaProvider::undecodableSuccessBody()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, errorBody);
    m_server->route("POST", kPath, ScriptedResponse::json(200, body));
    auto llama = provider();
    verifyOutcome(failureOf<LlamaChatCompletionsProvider::APIError>(llama.send({}, kOptions)),
                  ChatAPIError::Kind::decoding, QStringLiteral("Llama decode error. Body: ") + errorBody);
}

// Only statuses 200 through 299 succeed, since 199 and 300 both fail as badStatus. The error text
// is Llama HTTP with the status and the whole body, with no 800-character cut, as the 2000-byte
// row shows. A body that is not UTF-8 becomes <non-utf8 body>.
void TestLlamaProvider::statusRule_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("errorText");
    // An informational status carries no body in HTTP.
    QTest::newRow("199") << 199 << QByteArray() << QStringLiteral("Llama HTTP 199: ");
    QTest::newRow("200") << 200 << kAnswerOk << QString();
    QTest::newRow("299") << 299 << kAnswerOk << QString();
    QTest::newRow("300") << 300 << QByteArray("moved") << QStringLiteral("Llama HTTP 300: moved");
    const QByteArray envelope = R"({"error":{"message":"Invalid API key","code":"401"}})";
    QTest::newRow("401 whole JSON body") << 401 << envelope << QStringLiteral("Llama HTTP 401: ") + QString::fromUtf8(envelope);
    QTest::newRow("500 not UTF-8") << 500 << QByteArray("\xff\xfe") << QStringLiteral("Llama HTTP 500: <non-utf8 body>");
    const QByteArray longBody(2000, 'z');
    QTest::newRow("502 long body whole") << 502 << longBody << QStringLiteral("Llama HTTP 502: ") + QString::fromLatin1(longBody);
}

// The response is built without headers rather than through ScriptedResponse::json. The 200 and
// 299 rows produce no error, so the status is compared only when there is one.
void TestLlamaProvider::statusRule()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, errorText);
    m_server->route("POST", kPath, ScriptedResponse{status, {}, body});
    auto llama = provider();
    const auto error = failureOf<LlamaChatCompletionsProvider::APIError>(llama.send({}, kOptions));
    verifyOutcome(error, ChatAPIError::Kind::badStatus, errorText);
    if (error)
        QCOMPARE(error->status(), status);
}

// The shared helper calls this lambda with its own cancel token and expects transport failures to
// come out of send as they are.
void TestLlamaProvider::transportFailuresPassThrough()
{
    auto llama = provider();
    verifyTransportFailuresPassThrough(*m_server, kPath,
                                       [&llama](CancelToken cancel) { return llama.send({}, kOptions, cancel); });
}

QTEST_GUILESS_MAIN(TestLlamaProvider)
#include "tst_llamaprovider.moc"
