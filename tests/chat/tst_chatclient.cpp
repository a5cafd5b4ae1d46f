/*
 * Tests that ChatClient builds the provider type matching each ChatVendor and points it at the
 * vendor's address, or at a base URL given with the vendor. Requests, answers and errors pass
 * through that provider unchanged. Network cases point the llama vendor at a FakeHttpServer, and
 * every client shares the one HttpSession member. The last case checks that a request already
 * running keeps its provider alive after the client is destroyed.
 */
#include "chat/ChatClient.h"
#include "chat/ClaudeMessagesProvider.h"
#include "chat/GeminiGenerateContentProvider.h"
#include "chat/LlamaChatCompletionsProvider.h"
#include "chat/LocalProxyProvider.h"
#include "chat/OpenAIResponsesProvider.h"
#include "chat/ProviderTestSupport.h"

#include <QTest>

using namespace tallowick;
using namespace tallowick::test;

// ChatVendor needs a metatype declaration to serve as a data-table column type.
Q_DECLARE_METATYPE(tallowick::ChatVendor)

namespace {

// The path the llama provider posts to under a base URL; each server case routes this path.
const QString kPath = QStringLiteral("/v1/chat/completions");
// Only the model name is set.
const ChatOptions kOptions{QStringLiteral("m")};

template <typename Provider>
const Provider *providerOf(const ChatClient &client)
{
    // dynamic_cast gives null when the provider is of another type, so providerKind can try each
    // type in turn.
    return dynamic_cast<const Provider *>(client.provider().get());
}

QString providerKind(const ChatClient &client)
{
    if (providerOf<OpenAIResponsesProvider>(client))
        return QStringLiteral("OpenAI Responses");
    if (providerOf<GeminiGenerateContentProvider>(client))
        return QStringLiteral("Gemini generateContent");
    if (providerOf<ClaudeMessagesProvider>(client))
        return QStringLiteral("Anthropic Messages");
    if (providerOf<LlamaChatCompletionsProvider>(client))
        return QStringLiteral("Llama chat completions");
    if (providerOf<LocalProxyProvider>(client))
        return QStringLiteral("hosted service");
    // Returned when no type matches, so a wrong choice shows up as a differing string in the
    // comparison.
    return QStringLiteral("unknown");
}

} // namespace

class TestChatClient : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void makesTheVendorsProvider_data();
    void makesTheVendorsProvider();
    void providerAddresses();
    void blankKeyFailsWithTheVendorsError_data();
    void blankKeyFailsWithTheVendorsError();
    void forwardsMessagesAndAnswerUnchanged();
    void forwardsErrorsUnchanged();
    void requestInFlightKeepsItsProvider();

private:
    // Clients hold a pointer to this session, and each client is destroyed within its case.
    HttpSession m_session;
};

void TestChatClient::makesTheVendorsProvider_data()
{
    QTest::addColumn<ChatVendor>("vendor");
    QTest::addColumn<QString>("kind");
    QTest::newRow("openai") << ChatVendor::openai(QStringLiteral("k")) << QStringLiteral("OpenAI Responses");
    QTest::newRow("gemini") << ChatVendor::gemini(QStringLiteral("k")) << QStringLiteral("Gemini generateContent");
    QTest::newRow("claude") << ChatVendor::claude(QStringLiteral("k")) << QStringLiteral("Anthropic Messages");
    QTest::newRow("llama") << ChatVendor::llama(QStringLiteral("k")) << QStringLiteral("Llama chat completions");
    // The local vendor takes a base URL instead of a key. This row only checks the provider type,
    // so nothing is sent.
    QTest::newRow("hosted service") << ChatVendor::local(QUrl(QStringLiteral("http://127.0.0.1:9/api/")))
                                    << QStringLiteral("hosted service");
}

void TestChatClient::makesTheVendorsProvider()
{
    QFETCH(ChatVendor, vendor);
    QFETCH(QString, kind);
    QCOMPARE(providerKind(ChatClient(vendor, &m_session)), kind);
}

void TestChatClient::providerAddresses()
{
    const ChatClient openai(ChatVendor::openai(QStringLiteral("k")), &m_session);
    QCOMPARE(providerOf<OpenAIResponsesProvider>(openai)->url(), QUrl(QStringLiteral("https://api.openai.com/v1/responses")));

    const ChatClient llama(ChatVendor::llama(QStringLiteral("k")), &m_session);
    QCOMPARE(providerOf<LlamaChatCompletionsProvider>(llama)->endpoint(),
             QUrl(QStringLiteral("https://api.llama.com/v1/chat/completions")));

    const QUrl own(QStringLiteral("http://127.0.0.1:9/proxy"));
    // A URL passed with the llama key becomes the provider's base root in place of the vendor
    // address.
    const ChatClient proxied(ChatVendor::llama(QStringLiteral("k"), own), &m_session);
    QCOMPARE(providerOf<LlamaChatCompletionsProvider>(proxied)->baseRoot(), own);

    const ChatClient hosted(ChatVendor::local(own), &m_session);
    QCOMPARE(providerOf<LocalProxyProvider>(hosted)->base(), own);
}

void TestChatClient::blankKeyFailsWithTheVendorsError_data()
{
    QTest::addColumn<ChatVendor>("vendor");
    QTest::addColumn<QString>("text");
    // An empty key, a space, a line break and a tab all count as missing, each with its vendor's
    // own text.
    QTest::newRow("openai") << ChatVendor::openai(QStringLiteral(" ")) << QStringLiteral("OpenAI API key is missing.");
    QTest::newRow("gemini") << ChatVendor::gemini(QString()) << QStringLiteral("Gemini API key is missing.");
    QTest::newRow("claude") << ChatVendor::claude(QStringLiteral("\n")) << QStringLiteral("Anthropic API key is missing.");
    QTest::newRow("llama") << ChatVendor::llama(QStringLiteral("\t")) << QStringLiteral("Llama API key is missing.");
}

// Nothing reaches the network here: the key test fails before a request is built.
void TestChatClient::blankKeyFailsWithTheVendorsError()
{
    QFETCH(ChatVendor, vendor);
    QFETCH(QString, text);
    ChatClient client(vendor, &m_session);
    verifyOutcome(failureOf<ChatAPIError>(client.send({}, kOptions)), ChatAPIError::Kind::missingKey, text);
}

void TestChatClient::forwardsMessagesAndAnswerUnchanged()
{
    FakeHttpServer server;
    const QByteArray body = R"({"completion_message":{"role":"assistant","content":{"text":"answer"}}})";
    server.route("POST", kPath, ScriptedResponse::json(200, body));
    ChatClient client(ChatVendor::llama(QStringLiteral("k"), server.url()), &m_session);

    // Options of 7 and 0.5 go out as max_tokens and temperature, and the developer message is sent
    // as a list of text parts.
    const ChatResult result = syncWait(client.send({ChatMessage(ChatMessage::Role::developer, QStringLiteral("d"))},
                                                   ChatOptions{QStringLiteral("Llama-3.3"), 7, 0.5}));
    QCOMPARE(result.text, QStringLiteral("answer"));
    // The raw response body is handed back unchanged as the vendor payload.
    QCOMPARE(result.vendorPayload, std::optional<QByteArray>(body));
    verifyJsonPost(server, R"({"model":"Llama-3.3","max_tokens":7,"temperature":0.5,
                               "messages":[{"role":"developer","content":[{"type":"text","text":"d"}]}]})");
}

void TestChatClient::forwardsErrorsUnchanged()
{
    FakeHttpServer server;
    // Status 500 with body "boom" surfaces as a badStatus error that carries the status and the
    // body text.
    server.route("POST", kPath, ScriptedResponse{500, {}, "boom"});
    ChatClient client(ChatVendor::llama(QStringLiteral("k"), server.url()), &m_session);
    verifyOutcome(failureOf<LlamaChatCompletionsProvider::APIError>(client.send({}, kOptions)),
                  ChatAPIError::Kind::badStatus, QStringLiteral("Llama HTTP 500: boom"));
    // The send lambda routes the cancel token through the client, so cancellation and dropped
    // connections reach the provider through ChatClient.
    verifyTransportFailuresPassThrough(server, kPath,
                                       [&client](CancelToken cancel) { return client.send({}, kOptions, cancel); });
}

// Replacing the client while a request runs neither cancels the request nor frees its provider.
void TestChatClient::requestInFlightKeepsItsProvider()
{
    FakeHttpServer server;
    const QByteArray body = R"({"completion_message":{"role":"assistant","content":{"text":"late"}}})";
    ScriptedResponse slow = ScriptedResponse::json(200, body);
    // The 200 ms delay keeps the request running while the client is reset below.
    slow.delayMs = 200;
    server.route("POST", kPath, slow);

    auto client = std::make_unique<ChatClient>(ChatVendor::llama(QStringLiteral("k"), server.url()), &m_session);
    // A weak pointer watches the provider without keeping it alive.
    const std::weak_ptr<const ChatProvider> provider = client->provider();
    QCoro::Task<ChatResult> running = client->send({}, kOptions);
    client.reset();
    // With the client gone, only the running task still owns the provider.
    QVERIFY(!provider.expired());

    QCOMPARE(syncWait(std::move(running)).text, QStringLiteral("late"));
    // Once the task has finished and been released, nothing owns the provider any longer.
    QVERIFY(provider.expired());
}

QTEST_GUILESS_MAIN(TestChatClient)
#include "tst_chatclient.moc"
