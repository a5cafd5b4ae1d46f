/*
 * Tests how LocalAuthStore sends authorised requests to a FakeHostedService and renews an expired
 * access token. A refusal the store recognises as expiry leads to one refresh and one resend. Any
 * other refusal comes back unchanged, and callers that overlap share the refresh run by
 * RefreshCoordinator. Other tests cover a refresh that fails, a caller that cancels, and a change
 * of service address or account while a refresh is running. init gives every test a new service
 * and a clean account, and cleanup checks that no shared refresh is still running. The collect and
 * runTogether helpers run several request coroutines at once and record each one's status or
 * exception.
 */
#include "chat/LocalAuthTestSupport.h"
#include "chat/RefreshCoordinator.h"
#include "support/BlockingSecretBackend.h"
#include "support/TestDeadline.h"

#include <vector>

using namespace tallowick;
using namespace tallowick::test;

using AuthError = LocalAuthStore::AuthError;
using Kind = AuthError::Kind;
using ExpiredSignal = FakeHostedService::ExpiredSignal;

Q_DECLARE_METATYPE(tallowick::test::ScriptedResponse)
Q_DECLARE_METATYPE(tallowick::test::FakeHostedService::ExpiredSignal)

namespace {

// Both paths are relative to the service. requestsTo() filters the recorded requests by path, so a
// test can count chat sends and refreshes apart.
const QString kChat = QStringLiteral("v1/responses");
const QString kRefresh = QStringLiteral("auth/jwt/refresh");
// A fixed body, so a test can check that a resend carries the same payload as the first send.
const QByteArray kChatBody = R"({"model":"m","input":[{"role":"user","content":[{"type":"input_text","text":"hi"}]}]})";

// The chat request, built afresh for every send.
LocalAuthStore::RequestMaker chatRequest()
{
    // Returning a factory lets authorizedRequest build the request again for a resend. The factory
    // sets no Authorization header, so the bearer the service sees is added by the store on each
    // send.
    return [] {
        HttpRequest request;
        request.url = LocalAuthStore::endpointURL(kChat);
        request.method = "POST";
        request.headers = {{"Content-Type", "application/json"}};
        request.body = kChatBody;
        return request;
    };
}

// Builds a JSON refusal, 401 unless another status is given. An empty authenticate value leaves
// the WWW-Authenticate header out, so a row can test the body on its own.
ScriptedResponse unauthorized(const QByteArray &authenticate, const QByteArray &body, int status = 401)
{
    ScriptedResponse response = ScriptedResponse::json(status, body);
    if (!authenticate.isEmpty())
        response.headers.append({"WWW-Authenticate", authenticate});
    return response;
}

// Collects the Authorization header of each recorded request in the order they were sent. Tests
// use it to prove which token each send carried, for example the old token first and the renewed
// one second.
QList<QByteArray> bearersOf(const QList<RecordedRequest> &requests)
{
    QList<QByteArray> bearers;
    for (const RecordedRequest &request : requests)
        bearers.append(request.header("Authorization"));
    return bearers;
}

// Runs the tasks side by side until all have ended; the outcome of each is its status or its error.
struct Outcome {
    // Stays 0 when the task threw; in that case error holds the exception instead.
    int status = 0;
    std::exception_ptr error;
};

// Catches every exception, so a failing request cannot end the other collectors. The outcome is
// held by shared_ptr, so runTogether can still read it after this coroutine has finished.
QCoro::Task<> collect(QCoro::Task<HttpResponse> task, std::shared_ptr<Outcome> outcome)
{
    try {
        const HttpResponse response = co_await std::move(task);
        outcome->status = response.status;
    } catch (...) {
        outcome->error = std::current_exception();
    }
}

// Every collector is created before the first wait, so all the requests have started before
// waiting begins. The outcomes keep the order of the tasks, so outcomes[i] belongs to tasks[i].
QList<std::shared_ptr<Outcome>> runTogether(std::vector<QCoro::Task<HttpResponse>> tasks)
{
    QList<std::shared_ptr<Outcome>> outcomes;
    std::vector<QCoro::Task<>> collectors;
    for (QCoro::Task<HttpResponse> &task : tasks) {
        outcomes.append(std::make_shared<Outcome>());
        collectors.push_back(collect(std::move(task), outcomes.last()));
    }
    for (QCoro::Task<> &collector : collectors)
        syncWait(std::move(collector));
    return outcomes;
}

// Rethrows the stored exception to read its user-facing text. Only UserFacingError is caught, so
// any other exception type escapes to the test.
QString errorText(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const UserFacingError &failure) {
        return failure.text();
    }
}

} // namespace

// Each test runs against the service and account that init sets up. Counts of requests to kChat
// and kRefresh therefore start from zero.
class TestLocalAuthRefresh : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void expiredTokenIsRefreshedAndResentOnce_data();
    void expiredTokenIsRefreshedAndResentOnce();
    void otherRefusalsAreReturnedAsTheyCame_data();
    void otherRefusalsAreReturnedAsTheyCame();
    void expiredTest_data();
    void expiredTest();
    void resendAnsweredExpiredAgainIsReturned();
    void signedOutFailsAtOnce();
    void builderFailurePassesThrough();
    void refusedRefreshSignsOut();
    void unreachableRefreshKeepsTheSession();
    void concurrentExpiredRequestsShareOneRefresh();
    void lateRefusalsResendWithoutASecondRefresh_data();
    void lateRefusalsResendWithoutASecondRefresh();
    void failedSharedRefreshFailsEveryWaiterAlike();
    void cancelledCallerLeavesTheRefreshToTheOthers();
    void joinerDoesNotDecideAboutSigningOut();
    void laterCallerStartsANewRefresh();
    void refreshOutlivedByItsSessionChangesNothing_data();
    void refreshOutlivedByItsSessionChangesNothing();
    void tokensNeverReachAnotherService();
    void requestWaitsForTheStoredSessionUntilCancelled();
    void requestFailsWithTheStoresError();

private:
    // n authorised chat requests at once.
    QList<std::shared_ptr<Outcome>> sendTogether(int n)
    {
        std::vector<QCoro::Task<HttpResponse>> tasks;
        for (int i = 0; i < n; ++i)
            tasks.push_back(LocalAuthStore::authorizedRequest(&m_session, chatRequest()));
        return runTogether(std::move(tasks));
    }

    // Replaced in init before every test, so no request history carries over from an earlier test.
    std::unique_ptr<FakeHostedService> m_service;
    // The secret store that useCleanAccount installed. Tests read the signed-in item from it.
    std::shared_ptr<MemorySecretBackend> m_backend;
    // The HTTP session passed to every store call in a test.
    HttpSession m_session;
};

// The stored session is read beside the loop; a request waits for it, and its cancel ends the wait.
void TestLocalAuthRefresh::requestWaitsForTheStoredSessionUntilCancelled()
{
    // signIn leaves the session in m_backend. Its item is copied into a store whose reads block,
    // and resetting the cache then forces the next request to read that blocking store.
    const FakeHostedService::Tokens tokens = signIn(*m_service);
    const auto stuck = std::make_shared<BlockingSecretBackend>();
    stuck->setItem(LocalAuthStore::keychainService, LocalAuthStore::keychainAccount,
                   m_backend->item(LocalAuthStore::keychainService, LocalAuthStore::keychainAccount).value());
    setKeychainBackend(stuck);
    LocalAuthStore::resetCachedState();

    const CancelToken cancel;
    QCoro::Task<HttpResponse> waiting = LocalAuthStore::authorizedRequest(&m_session, chatRequest(), cancel);
    // Cancel only once the read is actually blocked. This way the cancel ends the wait for the
    // store, not some earlier step.
    QTRY_VERIFY(stuck->isBlocking());
    cancel.cancel();
    QVERIFY_THROWS_EXCEPTION(CancelledError, syncWait(std::move(waiting)));
    // Nothing reached the chat endpoint, so the cancel ended the request before any send.
    QVERIFY(m_service->requestsTo(kChat).isEmpty());

    // A new request blocks again on the stored session. Once released, it is answered with the
    // token that signIn stored.
    QCoro::Task<HttpResponse> answered = LocalAuthStore::authorizedRequest(&m_session, chatRequest());
    QTRY_VERIFY(stuck->isBlocking());
    stuck->release();
    QCOMPARE(syncWait(std::move(answered)).status, 200);
    QCOMPARE(bearersOf(m_service->requestsTo(kChat)), QList<QByteArray>{bearer(tokens.accessToken)});
}

void TestLocalAuthRefresh::requestFailsWithTheStoresError()
{
    signIn(*m_service);
    // Clearing both the store's cache and the keychain cache forces a real find, and the scripted
    // failure then answers that find.
    LocalAuthStore::resetCachedState();
    keychainClearCache();
    m_backend->script(Operation::find, {SecretStatus::failed, QStringLiteral("Timeout was reached")});
    // The expected warning and the KeychainError text both include the backend's own message,
    // "Timeout was reached".
    QTest::ignoreMessage(QtWarningMsg, "tallowick: Keychain error during SecItemCopyMatching for "
                                       "com.tallowick.app/localProxy.authState.v1 (Timeout was reached).");
    try {
        syncWait(LocalAuthStore::authorizedRequest(&m_session, chatRequest()));
        QFAIL("the request went out without its session");
    } catch (const KeychainError &error) {
        QCOMPARE(error.text(), QStringLiteral("The secret store could not be read (Timeout was reached)."));
    }
    QVERIFY(m_service->requestsTo(kChat).isEmpty());
}

void TestLocalAuthRefresh::init()
{
    // A new service per test, and a clean account bound to it, whose secret backend is kept for
    // tests that inspect the stored item.
    m_service = std::make_unique<FakeHostedService>();
    m_backend = useCleanAccount(m_service.get());
}

void TestLocalAuthRefresh::cleanup()
{
    // A refresh left running would be joined by the next test's requests, so every test must end
    // with none in progress.
    QVERIFY(!LocalAuthStore::RefreshCoordinator::shared().isRefreshing());
}

void TestLocalAuthRefresh::tokensNeverReachAnotherService()
{
    FakeHostedService other;
    const FakeHostedService::Tokens tokens = signIn(*m_service);
    // The first chat will be refused as expired and start a refresh at this service.
    m_service->expireAccessTokens(ExpiredSignal::headerInvalidToken);
    // The address changes while a refresh at the first service is on its way: the new pair is
    // still the first service's.
    m_service->setDelay(kRefresh, 300);
    QCoro::Task<HttpResponse> pending = LocalAuthStore::authorizedRequest(&m_session, chatRequest());
    // Wait first for the chat and then for the refresh request, so the address changes only while
    // the refresh answer is still on its way.
    QVERIFY(QTest::qWaitFor([this] { return !m_service->server().requests().isEmpty(); }, testDeadlineMs()));
    QTRY_VERIFY(!m_service->requestsTo(kRefresh).isEmpty());
    UserDefaults::setValue(LocalAuthStore::baseURLKey, other.baseURL().toString());
    try {
        syncWait(std::move(pending));
        QFAIL("the resend went out after the address changed");
    } catch (const AuthError &error) {
        // The resend finds no token for the new address, because the renewed pair is bound to the
        // first service. The request fails before anything is sent to the other service.
        QCOMPARE(error.kind(), Kind::missingAccessToken);
    }

    // At the other service the user is signed out: bearer requests and refreshes fail at once.
    const auto bearer = [this] { return syncWait(LocalAuthStore::authorizedRequest(&m_session, chatRequest())); };
    QVERIFY_THROWS_EXCEPTION(AuthError, bearer());
    QVERIFY_THROWS_EXCEPTION(AuthError, syncWait(LocalAuthStore::refresh(&m_session, true)));
    // The other service has seen no request at all: no bearer request, no refresh and no resend.
    QVERIFY(other.server().requests().isEmpty());

    // Back at the first service, its refreshed session works; the other one never saw a token.
    UserDefaults::setValue(LocalAuthStore::baseURLKey, m_service->baseURL().toString());
    // The refresh that finished during the address change stored its pair for the first service,
    // so it is visible again once that address is back.
    const std::optional<QString> renewed = LocalAuthStore::accessToken();
    QVERIFY(renewed && *renewed != tokens.accessToken);
    QCOMPARE(bearer().status, 200);
    QCOMPARE(m_service->requestsTo(kChat).last().header("Authorization"), test::bearer(*renewed));

    // A sign-in at the other service starts afresh there and takes the place of the first session.
    UserDefaults::setValue(LocalAuthStore::baseURLKey, other.baseURL().toString());
    other.addUser(kUser, kPassword);
    const LocalAuthStore::TokenPair pair = syncWait(LocalAuthStore::login(&m_session, kUser, kPassword));
    // pair.origin binds the new session to the other service. The store holds a single session, so
    // this one replaces the first.
    QVERIFY(syncWait(LocalAuthStore::saveTokens(pair.accessToken, pair.refreshToken, kUser, false, {}, pair.origin)));
    QCOMPARE(bearer().status, 200);
    // mid(7) strips the seven characters of "Bearer " so that only the token is passed to
    // subjectOf.
    QCOMPARE(other.subjectOf(other.requestsTo(kChat).last().header("Authorization").mid(7)), kUser);
    const qsizetype firstServiceRequests = m_service->server().requests().size();
    UserDefaults::setValue(LocalAuthStore::baseURLKey, m_service->baseURL().toString());
    // The first service's session is gone, so the request fails at once and the first service
    // receives nothing more.
    QVERIFY_THROWS_EXCEPTION(AuthError, bearer());
    QCOMPARE(m_service->server().requests().size(), firstServiceRequests);
}

void TestLocalAuthRefresh::expiredTokenIsRefreshedAndResentOnce_data()
{
    // The three ways the fake service can signal an expired access token: two kinds of
    // WWW-Authenticate header and one JSON error envelope.
    QTest::addColumn<ExpiredSignal>("signal");
    QTest::newRow("WWW-Authenticate invalid_token") << ExpiredSignal::headerInvalidToken;
    QTest::newRow("WWW-Authenticate says expired") << ExpiredSignal::headerExpired;
    QTest::newRow("envelope token_expired") << ExpiredSignal::envelopeTokenExpired;
}

void TestLocalAuthRefresh::expiredTokenIsRefreshedAndResentOnce()
{
    QFETCH(ExpiredSignal, signal);
    const FakeHostedService::Tokens old = signIn(*m_service);
    m_service->expireAccessTokens(signal);

    const HttpResponse response = syncWait(LocalAuthStore::authorizedRequest(&m_session, chatRequest()));
    QCOMPARE(response.status, 200);
    const QList<RecordedRequest> chats = m_service->requestsTo(kChat);
    // Exactly two chats: the refused first send and a single resend.
    QCOMPARE(chats.size(), 2);
    const QString renewed = LocalAuthStore::accessToken().value();
    QVERIFY(renewed != old.accessToken);
    QCOMPARE(bearersOf(chats), QList<QByteArray>({bearer(old.accessToken), bearer(renewed)}));
    QCOMPARE(chats[1].body, kChatBody);
    QCOMPARE(m_service->requestsTo(kRefresh).size(), 1);
    // The refresh also rotates the refresh token, not just the access token.
    QVERIFY(LocalAuthStore::refreshToken() != old.refreshToken);
}

void TestLocalAuthRefresh::otherRefusalsAreReturnedAsTheyCame_data()
{
    QTest::addColumn<ScriptedResponse>("answer");
    // None of these counts as expiry. The envelope type must match exactly, without capitals or
    // blanks, and a detail text alone is not enough. A bare Bearer challenge is not enough either,
    // and a status other than 401 never qualifies, even with the expiry words.
    QTest::newRow("type in capitals") << unauthorized({}, R"({"error":{"type":"TOKEN_EXPIRED"}})");
    QTest::newRow("type with blanks") << unauthorized({}, R"({"error":{"type":" token_expired"}})");
    QTest::newRow("detail only") << unauthorized({}, R"({"detail":"token expired"})");
    QTest::newRow("plain Bearer challenge") << unauthorized("Bearer", R"({"detail":"Unauthorized"})");
    QTest::newRow("403 saying expired") << unauthorized(R"(Bearer error="invalid_token", error_description="expired")", "{}", 403);
    QTest::newRow("403 with token_expired") << unauthorized({}, R"({"error":{"type":"token_expired"}})", 403);
    QTest::newRow("500") << ScriptedResponse{500, {}, "down"};
}

void TestLocalAuthRefresh::otherRefusalsAreReturnedAsTheyCame()
{
    QFETCH(ScriptedResponse, answer);
    const FakeHostedService::Tokens tokens = signIn(*m_service);
    m_service->scriptNext(kChat, answer);
    const HttpResponse response = syncWait(LocalAuthStore::authorizedRequest(&m_session, chatRequest()));
    // The refusal comes back unchanged, with one chat sent, no refresh made and the stored token
    // kept.
    QCOMPARE(response.status, answer.status);
    QCOMPARE(response.body, answer.body);
    QCOMPARE(m_service->requestsTo(kChat).size(), 1);
    QVERIFY(m_service->requestsTo(kRefresh).isEmpty());
    QCOMPARE(LocalAuthStore::accessToken(), tokens.accessToken);
}

void TestLocalAuthRefresh::expiredTest_data()
{
    // Each row describes a response and whether isTokenExpiredResponse should treat it as an
    // expired token.
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("headerName");
    QTest::addColumn<QByteArray>("headerValue");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("expired");
    QTest::newRow("header name in any case, value upper-case")
        << 401 << QByteArray("www-authenticate") << QByteArray(R"(Bearer error="INVALID_TOKEN")") << QByteArray() << true;
    QTest::newRow("Expired anywhere in the value") << 401 << QByteArray("WWW-Authenticate") << QByteArray("Bearer, Token Expired")
                                                   << QByteArray() << true;
    // A header without the expiry words does not decide on its own, so the JSON envelope is
    // checked next.
    QTest::newRow("header without the words, envelope decides")
        << 401 << QByteArray("WWW-Authenticate") << QByteArray("Bearer") << QByteArray(R"({"error":{"type":"token_expired"}})") << true;
    // An envelope that fails to decode as a whole, here because detail is an array, does not count
    // as expiry even though its type matches.
    QTest::newRow("envelope with an undecodable detail")
        << 401 << QByteArray() << QByteArray() << QByteArray(R"({"error":{"type":"token_expired"},"detail":[1]})") << false;
    // Only WWW-Authenticate is checked; the same words in any other header are ignored.
    QTest::newRow("expired in another header") << 401 << QByteArray("X-Reason") << QByteArray("expired") << QByteArray() << false;
    // A 200 response is never an expiry, whatever its headers say.
    QTest::newRow("200 with the header") << 200 << QByteArray("WWW-Authenticate") << QByteArray("invalid_token") << QByteArray() << false;
    QTest::newRow("not JSON") << 401 << QByteArray() << QByteArray() << QByteArray("token_expired") << false;
}

void TestLocalAuthRefresh::expiredTest()
{
    QFETCH(int, status);
    QFETCH(QByteArray, headerName);
    QFETCH(QByteArray, headerValue);
    QFETCH(QByteArray, body);
    QFETCH(bool, expired);
    HttpResponse response;
    response.status = status;
    // Headers are set only when a row names one, so the rows without a header test the body alone.
    if (!headerName.isEmpty())
        response.headers = {{"Content-Type", "application/json"}, {headerName, headerValue}};
    response.body = body;
    QCOMPARE(LocalAuthStore::isTokenExpiredResponse(response), expired);
}

// There is never a second refresh for one request.
void TestLocalAuthRefresh::resendAnsweredExpiredAgainIsReturned()
{
    signIn(*m_service);
    const ScriptedResponse expired = unauthorized(R"(Bearer error="invalid_token")", R"({"detail":"Unauthorized"})");
    m_service->scriptNext(kChat, expired);
    // The same refusal is scripted twice. The first one starts a refresh; the second answers the
    // resend and is returned to the caller as it came.
    m_service->scriptNext(kChat, expired);
    const HttpResponse response = syncWait(LocalAuthStore::authorizedRequest(&m_session, chatRequest()));
    QCOMPARE(response.status, 401);
    // The refusal reaches the caller unchanged, header included, after one refresh and two chats.
    QCOMPARE(response.header("WWW-Authenticate"), QByteArray(R"(Bearer error="invalid_token")"));
    QCOMPARE(m_service->requestsTo(kChat).size(), 2);
    QCOMPARE(m_service->requestsTo(kRefresh).size(), 1);
}

void TestLocalAuthRefresh::signedOutFailsAtOnce()
{
    // With no stored session the request fails with missingAccessToken, and nothing at all is sent
    // to the service.
    const auto error = failureOf<AuthError>(LocalAuthStore::authorizedRequest(&m_session, chatRequest()));
    QVERIFY(error);
    QCOMPARE(error->kind(), Kind::missingAccessToken);
    QCOMPARE(error->text(), QStringLiteral("Tallowick Auth required. Use Tray Menu -> Login"));
    QVERIFY(m_service->server().requests().isEmpty());
}

void TestLocalAuthRefresh::builderFailurePassesThrough()
{
    signIn(*m_service);
    // An exception thrown by the request factory keeps its own type and text, and no request goes
    // out.
    const LocalAuthStore::RequestMaker failing = []() -> HttpRequest { throw DecodingError(QStringLiteral("no body")); };
    const auto error = failureOf<DecodingError>(LocalAuthStore::authorizedRequest(&m_session, failing));
    QVERIFY(error);
    QCOMPARE(error->text(), QStringLiteral("no body"));
    QVERIFY(m_service->server().requests().isEmpty());
}

void TestLocalAuthRefresh::refusedRefreshSignsOut()
{
    signIn(*m_service);
    m_service->expireAccessTokens(ExpiredSignal::envelopeTokenExpired);
    // The chat is refused as expired, and then the refresh itself is refused.
    m_service->revokeRefreshTokens();
    const auto error = failureOf<AuthError>(LocalAuthStore::authorizedRequest(&m_session, chatRequest()));
    QVERIFY(error);
    // A refused refresh by a request signs out: the access token and the stored identity are both
    // cleared.
    QCOMPARE(error->kind(), Kind::refreshFailed);
    QCOMPARE(error->text(), QStringLiteral("Refresh failed: The refresh token is not valid."));
    QVERIFY(!LocalAuthStore::accessToken());
    QVERIFY(!UserDefaults::contains(LocalAuthStore::identityKey));
    // Only the first chat was sent; there is no resend without a renewed pair.
    QCOMPARE(m_service->requestsTo(kChat).size(), 1);
}

// A service that is down must not cost the user the session (a guest account could never come back).
void TestLocalAuthRefresh::unreachableRefreshKeepsTheSession()
{
    const FakeHostedService::Tokens tokens = signIn(*m_service);
    m_service->expireAccessTokens(ExpiredSignal::headerInvalidToken);
    // A 502 from the refresh is an unreachable service, not a refusal. The error text includes the
    // status and body, and both tokens are kept.
    m_service->scriptNext(kRefresh, ScriptedResponse{502, {}, "bad gateway"});
    const auto error = failureOf<AuthError>(LocalAuthStore::authorizedRequest(&m_session, chatRequest()));
    QVERIFY(error);
    QCOMPARE(error->text(), QStringLiteral("Refresh failed: Auth HTTP 502: bad gateway"));
    QCOMPARE(LocalAuthStore::accessToken(), tokens.accessToken);
    QCOMPARE(LocalAuthStore::refreshToken(), tokens.refreshToken);

    // A dropped connection is treated the same way: the request fails, but the session is kept.
    m_service->dropConnections(kRefresh);
    QVERIFY(failureOf<AuthError>(LocalAuthStore::authorizedRequest(&m_session, chatRequest())));
    QCOMPARE(LocalAuthStore::accessToken(), tokens.accessToken);
}

void TestLocalAuthRefresh::concurrentExpiredRequestsShareOneRefresh()
{
    const FakeHostedService::Tokens old = signIn(*m_service);
    m_service->expireAccessTokens(ExpiredSignal::headerExpired);
    // Long enough for every first answer to arrive while the refresh runs.
    m_service->setDelay(kRefresh, 800);
    constexpr int n = 8;
    // Eight callers send with the expired token at the same time.
    const QList<std::shared_ptr<Outcome>> outcomes = sendTogether(n);

    for (const std::shared_ptr<Outcome> &outcome : outcomes) {
        QVERIFY(!outcome->error);
        QCOMPARE(outcome->status, 200);
    }
    // The eight callers share a single refresh.
    QCOMPARE(m_service->requestsTo(kRefresh).size(), 1);
    const QString renewed = LocalAuthStore::accessToken().value();
    const QList<QByteArray> bearers = bearersOf(m_service->requestsTo(kChat));
    // Each caller sends twice, once with the old token and once with the renewed one, so 8 callers
    // make 16 chats, split 8 and 8.
    QCOMPARE(bearers.size(), 2 * n);
    QCOMPARE(bearers.count(bearer(old.accessToken)), n);
    QCOMPARE(bearers.count(bearer(renewed)), n);
}

void TestLocalAuthRefresh::lateRefusalsResendWithoutASecondRefresh_data()
{
    QTest::addColumn<int>("chatDelayMs");
    QTest::addColumn<bool>("closesWithoutNotice");
    // In the first row chats are slow, so their refusals arrive after the refresh has ended. In
    // the second, connections close without notice.
    QTest::newRow("chat slower than the refresh") << 50 << false;
    // The client would take a connection that the service has already closed for the next request.
    QTest::newRow("connections closed without notice") << 0 << true;
}

// Fifty callers on an expired token: the client sends a few requests at a time, so many refusals
// arrive after the refresh has ended. Their callers resend with the stored token; every caller is
// answered and the service sees one refresh each round.
void TestLocalAuthRefresh::lateRefusalsResendWithoutASecondRefresh()
{
    QFETCH(int, chatDelayMs);
    QFETCH(bool, closesWithoutNotice);
    constexpr int n = 50;
    m_service->setDelay(kChat, chatDelayMs);
    // Makes the fake server close connections without telling the client, as the second row
    // describes.
    m_service->server().setClosesWithoutNotice(closesWithoutNotice);
    // Five rounds, each signing in afresh. Counts are taken before each round so that every check
    // applies to that round alone.
    for (int round = 0; round < 5; ++round) {
        const FakeHostedService::Tokens old = signIn(*m_service);
        m_service->expireAccessTokens(ExpiredSignal::headerInvalidToken);
        const qsizetype refreshesBefore = m_service->requestsTo(kRefresh).size();
        const qsizetype chatsBefore = m_service->requestsTo(kChat).size();

        const QList<std::shared_ptr<Outcome>> outcomes = sendTogether(n);
        for (const std::shared_ptr<Outcome> &outcome : outcomes) {
            if (outcome->error)
                QFAIL(qPrintable(errorText(outcome->error)));
            QCOMPARE(outcome->status, 200);
        }
        // Fifty callers, still one refresh per round.
        QCOMPARE(m_service->requestsTo(kRefresh).size() - refreshesBefore, 1);
        const QString renewed = LocalAuthStore::accessToken().value();
        const QList<QByteArray> bearers = bearersOf(m_service->requestsTo(kChat).mid(chatsBefore));
        QCOMPARE(bearers.size(), 2 * n);
        QCOMPARE(bearers.count(bearer(old.accessToken)), n);
        QCOMPARE(bearers.count(bearer(renewed)), n);
    }
}

void TestLocalAuthRefresh::failedSharedRefreshFailsEveryWaiterAlike()
{
    signIn(*m_service);
    m_service->expireAccessTokens(ExpiredSignal::headerInvalidToken);
    // Every chat is refused as expired and the refresh will be refused as well. The delay lets all
    // five callers join the same refresh.
    m_service->revokeRefreshTokens();
    m_service->setDelay(kRefresh, 800);
    constexpr int n = 5;
    const QList<std::shared_ptr<Outcome>> outcomes = sendTogether(n);

    for (const std::shared_ptr<Outcome> &outcome : outcomes) {
        QVERIFY(outcome->error);
        // Every waiter gets the same failure text from the one shared refresh.
        QCOMPARE(errorText(outcome->error), QStringLiteral("Refresh failed: The refresh token is not valid."));
    }
    QCOMPARE(m_service->requestsTo(kRefresh).size(), 1);
    // Only the five first sends reach the chat endpoint; nobody resends.
    QCOMPARE(m_service->requestsTo(kChat).size(), n);
    // The refresh was refused, so the session is cleared.
    QVERIFY(!LocalAuthStore::accessToken());
}

void TestLocalAuthRefresh::cancelledCallerLeavesTheRefreshToTheOthers()
{
    const FakeHostedService::Tokens old = signIn(*m_service);
    m_service->expireAccessTokens(ExpiredSignal::envelopeTokenExpired);
    // Long enough for the refresh to be still running when the first caller cancels, also on a
    // loaded machine.
    m_service->setDelay(kRefresh, 3000);

    // The first caller starts the refresh; two more join it.
    CancelToken cancel;
    auto starter = std::make_shared<Outcome>();
    QCoro::Task<> starting = collect(LocalAuthStore::authorizedRequest(&m_session, chatRequest(), cancel), starter);
    // Waits until the first caller's refresh has been sent.
    QTRY_COMPARE(m_service->requestsTo(kRefresh).size(), 1);
    std::vector<QCoro::Task<HttpResponse>> joiners;
    joiners.push_back(LocalAuthStore::authorizedRequest(&m_session, chatRequest()));
    joiners.push_back(LocalAuthStore::authorizedRequest(&m_session, chatRequest()));
    // The two joiners' chats are refused as well, which makes three chats in total.
    QTRY_COMPARE(m_service->requestsTo(kChat).size(), 3);
    // Gives the joiners time to handle their refusals and start waiting on the refresh that is
    // already running.
    QTest::qWait(100);

    cancel.cancel();
    syncWait(std::move(starting));
    // Cancelling the starter ends only its own wait. The refresh keeps running for the joiners.
    QVERIFY(LocalAuthStore::RefreshCoordinator::shared().isRefreshing());
    // The starter fails with CancelledError.
    QVERIFY_THROWS_EXCEPTION(CancelledError, std::rethrow_exception(starter->error));

    const QList<std::shared_ptr<Outcome>> outcomes = runTogether(std::move(joiners));
    QCOMPARE(outcomes[0]->status, 200);
    QCOMPARE(outcomes[1]->status, 200);
    QCOMPARE(m_service->requestsTo(kRefresh).size(), 1);
    const QString renewed = LocalAuthStore::accessToken().value();
    QVERIFY(renewed != old.accessToken);
    // Three refused first sends with the old token, then one resend for each joiner. The cancelled
    // starter never resends.
    QCOMPARE(bearersOf(m_service->requestsTo(kChat)),
             QList<QByteArray>({bearer(old.accessToken), bearer(old.accessToken), bearer(old.accessToken),
                                bearer(renewed), bearer(renewed)}));
}

// The caller that started the refresh decides whether a failure signs out: a request that joins
// the activation-time refresh (no sign-out) keeps the session when that refresh is refused.
void TestLocalAuthRefresh::joinerDoesNotDecideAboutSigningOut()
{
    const FakeHostedService::Tokens tokens = signIn(*m_service);
    m_service->expireAccessTokens(ExpiredSignal::headerInvalidToken);
    m_service->revokeRefreshTokens();
    m_service->setDelay(kRefresh, 800);

    // Starts a refresh that does not sign out on failure, as an activation would, before the
    // request arrives and joins it.
    QCoro::Task<LocalAuthStore::TokenPair> activation = LocalAuthStore::refreshShared(&m_session, false);
    QVERIFY(LocalAuthStore::RefreshCoordinator::shared().isRefreshing());
    const auto requestError = failureOf<AuthError>(LocalAuthStore::authorizedRequest(&m_session, chatRequest()));
    const auto activationError = failureOf<AuthError>(std::move(activation));
    QVERIFY(requestError && activationError);
    // The joining request fails with the same error as the refresh it joined.
    QCOMPARE(requestError->text(), activationError->text());
    QCOMPARE(m_service->requestsTo(kRefresh).size(), 1);
    // The starter did not sign out, so the session survives even though the refresh was refused.
    QCOMPARE(LocalAuthStore::accessToken(), tokens.accessToken);
}

void TestLocalAuthRefresh::laterCallerStartsANewRefresh()
{
    signIn(*m_service);
    const LocalAuthStore::TokenPair first = syncWait(LocalAuthStore::refreshShared(&m_session, false));
    // A refresh that has finished leaves the coordinator idle.
    QVERIFY(!LocalAuthStore::RefreshCoordinator::shared().isRefreshing());
    const LocalAuthStore::TokenPair second = syncWait(LocalAuthStore::refreshShared(&m_session, false));
    // The second call therefore starts a refresh of its own, making two refreshes with different
    // tokens, and the later pair is the one stored.
    QVERIFY(first.accessToken != second.accessToken);
    QCOMPARE(m_service->requestsTo(kRefresh).size(), 2);
    QCOMPARE(LocalAuthStore::accessToken(), second.accessToken);
}

// The user logs out or signs in as someone else while a refresh is on its way: its answer, good
// or refused, belongs to a session that is gone and must neither come back nor sign anyone out.
void TestLocalAuthRefresh::refreshOutlivedByItsSessionChangesNothing_data()
{
    QTest::addColumn<bool>("signInAgain");
    QTest::addColumn<bool>("refused");
    QTest::addColumn<bool>("clearOnFailure");
    // Rows combine logout or sign-in as another user, a renewed or refused refresh, and whether
    // the refresh would clear the session on failure.
    QTest::newRow("logout, renewed pair") << false << false << false;
    QTest::newRow("other sign-in, renewed pair") << true << false << false;
    QTest::newRow("other sign-in, refused, clearing") << true << true << true;
    QTest::newRow("logout, refused, clearing") << false << true << true;
}

void TestLocalAuthRefresh::refreshOutlivedByItsSessionChangesNothing()
{
    QFETCH(bool, signInAgain);
    QFETCH(bool, refused);
    QFETCH(bool, clearOnFailure);
    // A device identifier is stored first, so the test can check that it survives everything that
    // follows.
    storeState(*m_backend, R"({"deviceID":"D"})");
    signIn(*m_service);
    if (refused)
        m_service->revokeRefreshTokens();
    m_service->setDelay(kRefresh, 500);

    QCoro::Task<LocalAuthStore::TokenPair> refresh = LocalAuthStore::refreshShared(&m_session, clearOnFailure);
    // Change the account only once the refresh has been sent, so its answer arrives for a session
    // that is already gone.
    QTRY_COMPARE(m_service->requestsTo(kRefresh).size(), 1);
    std::optional<FakeHostedService::Tokens> other;
    if (signInAgain) {
        other = m_service->issueTokens(QStringLiteral("someone@example.com"));
        QVERIFY(syncWait(LocalAuthStore::saveTokens(other->accessToken, other->refreshToken, QStringLiteral("someone@example.com"), false)));
    } else {
        syncWait(LocalAuthStore::logout());
    }
    const auto error = failureOf<AuthError>(std::move(refresh));
    QVERIFY(error);
    // Whether renewed or refused, the outdated refresh ends as refreshFailed.
    QCOMPARE(error->kind(), Kind::refreshFailed);
    // The text is checked only for a renewed pair. A refused refresh reports its own refusal
    // instead.
    if (!refused)
        QCOMPARE(error->text(), QStringLiteral("Refresh failed: The account changed while its session was being refreshed."));

    // The stored item holds the other user's pair, or no tokens at all after logout, and the
    // device identifier in both cases.
    const QJsonObject stored = storedState(*m_backend);
    QCOMPARE(stored.value(QStringLiteral("accessToken")).toString(), other ? other->accessToken : QString());
    QCOMPARE(stored.value(QStringLiteral("refreshToken")).toString(), other ? other->refreshToken : QString());
    QCOMPARE(stored.value(QStringLiteral("deviceID")).toString(), QStringLiteral("D"));
    QCOMPARE(LocalAuthStore::accessToken(), other ? std::optional(other->accessToken) : std::nullopt);
    // The identity belongs to whoever is signed in now, or is absent after logout.
    QCOMPARE(UserDefaults::value(LocalAuthStore::identityKey).toString(), other ? QStringLiteral("someone@example.com") : QString());
}

QTEST_GUILESS_MAIN(TestLocalAuthRefresh)
#include "tst_localauthrefresh.moc"
