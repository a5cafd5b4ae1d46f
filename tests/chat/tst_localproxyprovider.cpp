/*
 * Exercises LocalProxyProvider against a FakeHostedService that records every request and can be
 * scripted per path with responses, delays, dropped connections and expired tokens. Before each
 * test, init gives a clean stored account and signs it in. The provider then takes its token and
 * the service address from the account settings, not from the base URL it is built with. Requests
 * go out through the one shared HttpSession and are awaited with syncWait or failureOf, which
 * yield the answer or the typed error. Tests then check the recorded requests, the decoded text
 * and the exact error kinds and messages.
 */
#include "chat/ChatClient.h"
#include "chat/LocalAuthTestSupport.h"
#include "chat/LocalProxyProvider.h"

using namespace tallowick;
using namespace tallowick::test;

using APIError = LocalProxyProvider::APIError;
using Role = ChatMessage::Role;

namespace {

// Path that chat requests are recorded under, relative to the service's base; requestsTo filters
// the recorded requests by it.
const QString kChat = QStringLiteral("v1/responses");
// Options that name only the model, used wherever the request body itself is not checked.
const ChatOptions kOptions{QStringLiteral("default")};

// Anything but the configured address: the provider reads the account's address anew each time.
const QUrl kUnusedBase(QStringLiteral("https://unused.invalid/"));

} // namespace

class TestLocalProxyProvider : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void endpointKeepsTheBasePath_data();
    void endpointKeepsTheBasePath();
    void unconfiguredEndpointIsTheBuiltInAddress();
    void requestShape();
    void answerText_data();
    void answerText();
    void undecodableAnswer_data();
    void undecodableAnswer();
    void badStatus_data();
    void badStatus();
    void expiredTokenIsRenewedOnce();
    void expiredAfterTheResendIsABadStatus();
    void accountErrorsPassUnchanged();
    void transportFailuresPassUnchanged();
    void bearerNeverFollowsARedirectElsewhere();
    void chatClientMakesItForTheHostedService();

private:
    // Authorization header of the first recorded chat request; value(0) gives an empty request,
    // and so an empty header, when nothing was sent.
    QByteArray sentAuthorization() const { return m_service->requestsTo(kChat).value(0).header("Authorization"); }

    // Recreated in each init, so each test sees only its own requests and scripts.
    std::unique_ptr<FakeHostedService> m_service;
    // Secret storage handed back by useCleanAccount, kept for the length of the test.
    std::shared_ptr<MemorySecretBackend> m_backend;
    // One session shared by every provider a test builds.
    HttpSession m_session;
};

void TestLocalProxyProvider::init()
{
    // Order matters: the account is cleaned against the new service before signIn stores tokens
    // obtained from it.
    m_service = std::make_unique<FakeHostedService>();
    m_backend = useCleanAccount(m_service.get());
    signIn(*m_service);
}

// Each row must lead to the prefix followed by /v1/responses, with no doubled or lost slash; for
// example "/api" with a trailing slash gives base ".../api/" and endpoint ".../api/v1/responses".
void TestLocalProxyProvider::endpointKeepsTheBasePath_data()
{
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<bool>("trailingSlash");
    QTest::newRow("/api") << QStringLiteral("/api") << false;
    QTest::newRow("/api/") << QStringLiteral("/api") << true;
    QTest::newRow("deeper") << QStringLiteral("/a/b") << true;
    QTest::newRow("root /") << QString() << true;
    QTest::newRow("no path") << QString() << false;
}

void TestLocalProxyProvider::endpointKeepsTheBasePath()
{
    QFETCH(QString, prefix);
    QFETCH(bool, trailingSlash);
    // A fake of its own, mounted under the prefix, used in place of the one from init.
    FakeHostedService service(prefix);
    QString base = QStringLiteral("http://127.0.0.1:%1%2").arg(service.server().port()).arg(prefix);
    if (trailingSlash)
        base += QLatin1Char('/');
    // Stored with surrounding whitespace, so the test also shows that the provider trims the
    // configured address.
    UserDefaults::setValue(LocalAuthStore::baseURLKey, QStringLiteral(" \n") + base + QStringLiteral("\t"));
    // Signs in again against this service, so the token belongs to it.
    signIn(service);

    LocalProxyProvider provider(kUnusedBase, &m_session);
    QCOMPARE(provider.endpoint(), QUrl(QStringLiteral("http://127.0.0.1:%1%2/v1/responses").arg(service.server().port()).arg(prefix)));
    // The fake answers with "echo: " plus the user text, and exactly one chat request must reach
    // the prefixed path.
    QCOMPARE(syncWait(provider.send({ChatMessage(Role::user, QStringLiteral("hi"))}, kOptions)).text, QStringLiteral("echo: hi"));
    QCOMPARE(service.requestsTo(kChat).size(), 1);
}

void TestLocalProxyProvider::unconfiguredEndpointIsTheBuiltInAddress()
{
    // With no stored address the provider falls back to its built-in host and still ignores the
    // base passed in.
    UserDefaults::remove(LocalAuthStore::baseURLKey);
    QCOMPARE(LocalProxyProvider(kUnusedBase, &m_session).endpoint(), QUrl(QStringLiteral("https://api.tallowick.invalid/v1/responses")));
}

void TestLocalProxyProvider::requestShape()
{
    // One message per role, with the user message mixing text and an image, to pin the content
    // types used for each role.
    const QList<ChatMessage> messages{ChatMessage(Role::system, QStringLiteral("S")),
                                      ChatMessage(Role::user, {ChatPart::text(QStringLiteral("Q")),
                                                               ChatPart::imageData("abc", QStringLiteral("image/png"))}),
                                      ChatMessage(Role::assistant, QStringLiteral("A"))};
    LocalProxyProvider provider(kUnusedBase, &m_session);
    // The model, 4096 and 0.2 must appear in the body as model, max_output_tokens and temperature.
    syncWait(provider.send(messages, ChatOptions::make(QStringLiteral("default"), 4096, 0.2)));

    const RecordedRequest request = m_service->requestsTo(kChat).value(0);
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
    QCOMPARE(request.header("Accept"), QByteArray("application/json"));
    // Identity encoding refuses compression, so the answer arrives as the service sent it.
    QCOMPARE(request.header("Accept-Encoding"), QByteArray("identity"));
    QCOMPARE(request.header("Authorization"), bearer(LocalAuthStore::accessToken().value()));
    // Compared as parsed objects, so key order and spacing do not matter; system and user text
    // become input_text, assistant text becomes output_text, and the image becomes a base64 data
    // URL that carries its MIME type.
    QCOMPARE(QJsonDocument::fromJson(request.body).object(),
             QJsonDocument::fromJson(R"({"model":"default","max_output_tokens":4096,"temperature":0.2,"input":[
                 {"role":"system","content":[{"type":"input_text","text":"S"}]},
                 {"role":"user","content":[{"type":"input_text","text":"Q"},
                                           {"type":"input_image","image_url":"data:image/png;base64,YWJj"}]},
                 {"role":"assistant","content":[{"type":"output_text","text":"A"}]}]})").object());
}

void TestLocalProxyProvider::answerText_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("expected");
    // The item without content is skipped, and the output_text parts are joined with nothing
    // between them, so "Hel" and "lo" give "Hello".
    QTest::newRow("reasoning item, then two parts")
        << QByteArray(R"({"output":[{"type":"reasoning"},{"content":[{"type":"output_text","text":"Hel"},{"type":"output_text","text":"lo"}]}]})")
        << QStringLiteral("Hello");
    // Empty, missing or null output is not an error; the text is simply empty.
    QTest::newRow("empty output") << QByteArray(R"({"output":[]})") << QString();
    QTest::newRow("no output") << QByteArray("{}") << QString();
    QTest::newRow("null output") << QByteArray(R"({"output":null})") << QString();
}

void TestLocalProxyProvider::answerText()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, expected);
    m_service->scriptNext(kChat, ScriptedResponse::json(200, body));
    const ChatResult result = syncWait(LocalProxyProvider(kUnusedBase, &m_session).send({}, kOptions));
    QCOMPARE(result.text, expected);
    // The raw body is also handed back unchanged as the vendor payload.
    QCOMPARE(result.vendorPayload, std::optional<QByteArray>(body));
}

void TestLocalProxyProvider::undecodableAnswer_data()
{
    QTest::addColumn<QByteArray>("body");
    // Every body here comes with status 200, so only decoding can fail.
    QTest::newRow("not JSON") << QByteArray("<html>ok</html>");
    // A content part without its type is rejected, not skipped.
    QTest::newRow("part without type") << QByteArray(R"({"output":[{"content":[{"text":"x"}]}]})");
    QTest::newRow("output not an array") << QByteArray(R"({"output":{}})");
}

void TestLocalProxyProvider::undecodableAnswer()
{
    QFETCH(QByteArray, body);
    m_service->scriptNext(kChat, ScriptedResponse::json(200, body));
    const auto error = failureOf<APIError>(LocalProxyProvider(kUnusedBase, &m_session).send({}, kOptions));
    QVERIFY(error);
    QCOMPARE(error->kind(), ChatAPIError::Kind::decoding);
    // Only the prefix is checked; the rest of the message comes from the decoder.
    QVERIFY2(error->text().startsWith(QStringLiteral("Local decode error: The data couldn't be read")), qPrintable(error->text()));
}

void TestLocalProxyProvider::badStatus_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("text");
    // A body that is not UTF-8 is reported by its length and a base64 prefix; four bytes encode
    // short enough to fit whole.
    QTest::newRow("502, four bytes not UTF-8")
        << 502 << QByteArray("\xff\xfe\xfd\xfc") << QStringLiteral("Local HTTP 502: <non-utf8 body; bytes=4; base64-prefix=//79/A==>");
    // The 600 bytes encode to 800 base64 characters, of which the message keeps 300; every three
    // 0xff bytes encode to four '/' characters, so the kept prefix is 300 slashes.
    const QByteArray long600(600, '\xff');
    QTest::newRow("600 bytes not UTF-8: 300 of 800 base64 characters")
        << 500 << long600
        << QStringLiteral("Local HTTP 500: <non-utf8 body; bytes=600; base64-prefix=") + QString(300, QLatin1Char('/')) + QStringLiteral(">");
    // A readable body is quoted as it came, without parsing.
    QTest::newRow("UTF-8 body as it came") << 429 << QByteArray(R"({"detail":"Slow down"})") << QStringLiteral(R"(Local HTTP 429: {"detail":"Slow down"})");
    QTest::newRow("empty body") << 503 << QByteArray() << QStringLiteral("Local HTTP 503: ");
    // 199 and 300 mark both edges of the success range: each is reported as a bad status.
    QTest::newRow("199") << 199 << QByteArray() << QStringLiteral("Local HTTP 199: ");
    QTest::newRow("300") << 300 << QByteArray("moved") << QStringLiteral("Local HTTP 300: moved");
}

void TestLocalProxyProvider::badStatus()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, text);
    m_service->scriptNext(kChat, ScriptedResponse{status, {}, body});
    const auto error = failureOf<APIError>(LocalProxyProvider(kUnusedBase, &m_session).send({}, kOptions));
    QVERIFY(error);
    QCOMPARE(error->kind(), ChatAPIError::Kind::badStatus);
    QCOMPARE(error->status(), status);
    QCOMPARE(error->text(), text);
}

// An expiry signalled in the response envelope makes the provider refresh the token and resend
// once.
void TestLocalProxyProvider::expiredTokenIsRenewedOnce()
{
    const QString old = LocalAuthStore::accessToken().value();
    m_service->expireAccessTokens(FakeHostedService::ExpiredSignal::envelopeTokenExpired);
    const ChatResult result =
        syncWait(LocalProxyProvider(kUnusedBase, &m_session).send({ChatMessage(Role::user, QStringLiteral("again"))}, kOptions));
    QCOMPARE(result.text, QStringLiteral("echo: again"));
    const QList<RecordedRequest> chats = m_service->requestsTo(kChat);
    QCOMPARE(chats.size(), 2);
    QCOMPARE(chats[0].header("Authorization"), bearer(old));
    QCOMPARE(chats[1].header("Authorization"), bearer(LocalAuthStore::accessToken().value()));
    // The resend carries the same body and still asks for identity encoding; only the bearer
    // changes.
    QCOMPARE(chats[1].body, chats[0].body);
    QCOMPARE(chats[1].header("Accept-Encoding"), QByteArray("identity"));
}

void TestLocalProxyProvider::expiredAfterTheResendIsABadStatus()
{
    // Both the first reply and the resend report an expired token; the second is not retried but
    // surfaces as an ordinary bad status after exactly one refresh call.
    const ScriptedResponse expired = ScriptedResponse::json(401, R"({"error":{"type":"token_expired","message":"expired"}})");
    m_service->scriptNext(kChat, expired);
    m_service->scriptNext(kChat, expired);
    const auto error = failureOf<APIError>(LocalProxyProvider(kUnusedBase, &m_session).send({}, kOptions));
    QVERIFY(error);
    QCOMPARE(error->status(), 401);
    QCOMPARE(error->text(), QStringLiteral(R"(Local HTTP 401: {"error":{"type":"token_expired","message":"expired"}})"));
    QCOMPARE(m_service->requestsTo(QStringLiteral("auth/jwt/refresh")).size(), 1);
}

void TestLocalProxyProvider::accountErrorsPassUnchanged()
{
    // This time the expiry is signalled in a header and the refresh token is revoked, so the
    // renewal itself fails.
    m_service->expireAccessTokens(FakeHostedService::ExpiredSignal::headerInvalidToken);
    m_service->revokeRefreshTokens();
    const auto refused = failureOf<LocalAuthStore::AuthError>(LocalProxyProvider(kUnusedBase, &m_session).send({}, kOptions));
    QVERIFY(refused);
    // The refresh failure reaches the caller as the account's AuthError, not wrapped in an
    // APIError.
    QCOMPARE(refused->text(), QStringLiteral("Refresh failed: The refresh token is not valid."));

    // Signed out by that refusal: the next request fails before anything is sent.
    m_service->server().clearRequests();
    const auto signedOut = failureOf<LocalAuthStore::AuthError>(LocalProxyProvider(kUnusedBase, &m_session).send({}, kOptions));
    QVERIFY(signedOut);
    QCOMPARE(signedOut->kind(), LocalAuthStore::AuthError::Kind::missingAccessToken);
    QVERIFY(m_service->server().requests().isEmpty());
}

void TestLocalProxyProvider::transportFailuresPassUnchanged()
{
    // The chat answer is held for 3 seconds while the cancel fires after 100 ms, so cancellation
    // ends the wait before any reply arrives.
    m_service->setDelay(kChat, 3000);
    CancelToken cancel;
    QTimer::singleShot(100, [cancel] { cancel.cancel(); });
    QVERIFY(failureOf<CancelledError>(LocalProxyProvider(kUnusedBase, &m_session).send({}, kOptions, cancel)));

    // A dropped connection surfaces as TransportError, not as an APIError.
    m_service->dropConnections(kChat);
    QVERIFY(failureOf<TransportError>(LocalProxyProvider(kUnusedBase, &m_session).send({}, kOptions)));
}

void TestLocalProxyProvider::bearerNeverFollowsARedirectElsewhere()
{
    FakeHttpServer elsewhere;
    // A 307 to a second server is not followed: the send fails as a transport error and the second
    // server records nothing, so the bearer never leaves the signed-in host.
    m_service->scriptNext(kChat, ScriptedResponse::redirect(307, elsewhere.url(QStringLiteral("/steal")).toEncoded()));
    QVERIFY(failureOf<TransportError>(LocalProxyProvider(kUnusedBase, &m_session).send({}, kOptions)));
    QVERIFY(elsewhere.requests().isEmpty());
    // The token was still sent to the original host.
    QVERIFY(sentAuthorization().startsWith("Bearer "));
}

void TestLocalProxyProvider::chatClientMakesItForTheHostedService()
{
    // A local vendor built from the fake's address must yield a LocalProxyProvider whose base is
    // that address and that answers through the client.
    ChatClient client(ChatVendor::local(m_service->baseURL()), &m_session);
    const auto *provider = dynamic_cast<const LocalProxyProvider *>(client.provider().get());
    QVERIFY(provider);
    QCOMPARE(provider->base(), m_service->baseURL());
    QCOMPARE(syncWait(client.send({ChatMessage(Role::user, QStringLiteral("via client"))}, kOptions)).text,
             QStringLiteral("echo: via client"));
}

QTEST_GUILESS_MAIN(TestLocalProxyProvider)
#include "tst_localproxyprovider.moc"
