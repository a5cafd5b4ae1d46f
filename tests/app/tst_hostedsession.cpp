/*
 * Tests HostedSession against a FakeHostedService: the one-time guest sign-in at first launch,
 * when it is skipped or retried, and how it yields to a user sign-in or logout. It also tests
 * guestIdentity and the once-a-day token refresh on activation, which shares its refresh with
 * LocalAuthStore's RefreshCoordinator. restart simulates a new program start: the session and
 * cached state are dropped, while the secret backend and settings file remain. The fixture counts
 * onAccountChanged calls, and settle runs the event loop long enough to show a request that must
 * not be made.
 */
#include "app/HostedSession.h"
#include "chat/LocalAuthTestSupport.h"
#include "chat/RefreshCoordinator.h"
#include "platform/HttpSession.h"
#include "support/LogLines.h"
#include "support/TestDeadline.h"

#include <QDateTime>

using namespace tallowick;
using namespace tallowick::test;

// Lets ScriptedResponse travel inside a QVariant.
Q_DECLARE_METATYPE(tallowick::test::ScriptedResponse)

namespace {

// Request paths the fake service's recorded requests are filtered by.
const QString kGuest = QStringLiteral("auth/guest");
const QString kRefresh = QStringLiteral("auth/jwt/refresh");

// Wall-clock seconds, the unit lastRefreshKey is compared in below.
double nowSeconds()
{
    return QDateTime::currentMSecsSinceEpoch() / 1000.0;
}

} // namespace

class TestHostedSession : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void firstLaunchSignsInAsGuest();
    void noGuestSignIn_data();
    void noGuestSignIn();
    void failedGuestSignInStaysSignedOut();
    void failedFirstStartIsTriedAtTheNext_data();
    void failedFirstStartIsTriedAtTheNext();
    void noGuestSignInAfterTheUserStartedOne();
    void guestSignInYieldsToASignInMadeMeanwhile_data();
    void guestSignInYieldsToASignInMadeMeanwhile();
    void guestIdentity_data();
    void guestIdentity();
    void activationRefreshesOnceADay_data();
    void activationRefreshesOnceADay();
    void withoutRefreshTokenActivationDoesNothing();
    void oneActivationRefreshAtATime();
    void failedRefreshIsTriedAgainAndKeepsTheSession();
    void activationJoinsTheRefreshOfARequest();
    void quitWhileARefreshWaitsEndsTheRefresh();

private:
    // Runs the event loop for a while, long enough for a request that should not be made to show.
    void settle() { QTest::qWait(200); }
    // A new start of the program: only the settings file and the secret store remain.
    void restart();

    std::unique_ptr<FakeHostedService> m_service;
    std::shared_ptr<MemorySecretBackend> m_backend;
    // Shared by the fixture's sessions; quitWhileARefreshWaitsEndsTheRefresh builds its own
    // instead.
    HttpSession m_http;
    std::unique_ptr<HostedSession> m_session;
    int m_accountChanges = 0;
};

void TestHostedSession::init()
{
    // A fresh fake service for each test; useCleanAccount points the account store at it and
    // returns the secret backend.
    m_service = std::make_unique<FakeHostedService>();
    m_backend = useCleanAccount(m_service.get());
    m_accountChanges = 0;
    restart();
}

void TestHostedSession::restart()
{
    // The old session goes first; then every cache is dropped, so the new session reads only what
    // the settings and the secret store hold.
    m_session.reset();
    LocalAuthStore::resetCachedState();
    keychainClearCache();
    UserDefaults::reload();
    m_session = std::make_unique<HostedSession>(m_http);
    // Counts account-change notices, reset to zero in init.
    m_session->onAccountChanged = [this] { ++m_accountChanges; };
}

void TestHostedSession::cleanup()
{
    // Waits until no shared refresh is running, so none leaks into the next test.
    settle();
    QTRY_VERIFY(!LocalAuthStore::RefreshCoordinator::shared().isRefreshing());
    m_session.reset();
}

void TestHostedSession::firstLaunchSignsInAsGuest()
{
    m_session->bootstrapGuestSession();
    QTRY_VERIFY(LocalAuthStore::accessToken());
    // Exactly one guest request, and the token's subject names the stored guest identifier.
    QCOMPARE(m_service->requestsTo(kGuest).size(), 1);
    const QString guestID = UserDefaults::value(LocalAuthStore::guestIdentifierKey).toString();
    QCOMPARE(m_service->subjectOf(*LocalAuthStore::accessToken()), QStringLiteral("guest:") + guestID);
    const QString identity = UserDefaults::value(LocalAuthStore::identityKey).toString();
    // The identity is "Guest " followed by six hex digits or dashes.
    QVERIFY2(QRegularExpression(QStringLiteral("^Guest [0-9A-F-]{6}$")).match(identity).hasMatch(), qPrintable(identity));
    // mid(6) drops "Guest ", leaving the end of the guest identifier.
    QVERIFY(guestID.endsWith(identity.mid(6)));
    QCOMPARE(UserDefaults::value(LocalAuthStore::isGuestKey), QVariant(true));
    // The one-time guest offer is used up.
    QVERIFY(!LocalAuthStore::isInitialGuestSessionAvailable());
    QTRY_COMPARE(m_accountChanges, 1);

    // Never a second guest session, not even in a later launch.
    m_session->bootstrapGuestSession();
    // Even after a logout, with no session left, the used-up offer prevents another guest request.
    syncWait(LocalAuthStore::logout());
    m_session->bootstrapGuestSession();
    settle();
    QCOMPARE(m_service->requestsTo(kGuest).size(), 1);
}

void TestHostedSession::noGuestSignIn_data()
{
    QTest::addColumn<QByteArray>("storedState");
    QTest::addColumn<QVariant>("guestOffered");
    // A stored token, an offer set to false, or a device id known from earlier each prevent the
    // guest sign-in; a stored access token wins even when the offer flag is still true.
    QTest::newRow("signed in") << QByteArray(R"({"accessToken":"A","refreshToken":"R","deviceID":"D"})") << QVariant();
    QTest::newRow("signed in, flag still set") << QByteArray(R"({"accessToken":"A"})") << QVariant(true);
    QTest::newRow("guest session no longer offered") << QByteArray() << QVariant(false);
    QTest::newRow("device known from earlier") << QByteArray(R"({"deviceID":"D"})") << QVariant();
}

void TestHostedSession::noGuestSignIn()
{
    QFETCH(QByteArray, storedState);
    QFETCH(QVariant, guestOffered);
    // An empty state writes nothing, and an invalid variant leaves the offer setting unset.
    if (!storedState.isEmpty())
        storeState(*m_backend, storedState);
    if (guestOffered.isValid())
        UserDefaults::setValue(LocalAuthStore::initialGuestSessionAvailableKey, guestOffered);
    m_session->bootstrapGuestSession();
    settle();
    // No request of any kind reaches the service.
    QVERIFY(m_service->server().requests().isEmpty());
    QCOMPARE(m_accountChanges, 0);
}

void TestHostedSession::failedGuestSignInStaysSignedOut()
{
    // Captures the auth log category for the whole test.
    const LogLines log("tallowick.auth");
    // Only the next guest request gets the 503.
    m_service->scriptNext(kGuest, ScriptedResponse::json(503, R"({"detail":"Maintenance"})"));
    m_session->bootstrapGuestSession();
    QTRY_COMPARE(m_service->requestsTo(kGuest).size(), 1);
    settle();
    QVERIFY(!LocalAuthStore::accessToken());
    // A failed sign-in stores no identity and no guest flag.
    QVERIFY(!UserDefaults::contains(LocalAuthStore::identityKey));
    QVERIFY(!UserDefaults::contains(LocalAuthStore::isGuestKey));
    QCOMPARE(m_accountChanges, 0);
    // Nobody is told but the log, and that once.
    QCOMPARE(log.lines, QStringList{QStringLiteral(
                            "tallowick: Guest sign-in failed: HTTP 503 (the answer's body is not logged)")});
}

// Whatever makes the first start's guest sign-in fail, the next start signs in as a guest, from the
// same device.
void TestHostedSession::failedFirstStartIsTriedAtTheNext_data()
{
    QTest::addColumn<QString>("failure");
    QTest::newRow("connection refused") << QStringLiteral("refused");
    QTest::newRow("built-in address, host not found") << QStringLiteral("built-in");
    QTest::newRow("HTTP error") << QStringLiteral("503");
    QTest::newRow("answer without tokens") << QStringLiteral("no tokens");
}

void TestHostedSession::failedFirstStartIsTriedAtTheNext()
{
    QFETCH(QString, failure);
    // Refused uses a closed local port; built-in removes the base URL so the built-in address is
    // used; the last case answers 200 with no tokens.
    if (failure == QLatin1String("refused"))
        UserDefaults::setValue(LocalAuthStore::baseURLKey, closedPortURL().toString());
    else if (failure == QLatin1String("built-in"))
        UserDefaults::remove(LocalAuthStore::baseURLKey);
    else if (failure == QLatin1String("503"))
        m_service->scriptNext(kGuest, ScriptedResponse::json(503, R"({"detail":"Maintenance"})"));
    else
        m_service->scriptNext(kGuest, ScriptedResponse::json(200, R"({"token_type":"bearer"})"));
    {
        // The block ends the log capture before the restart, so only the first start's failure is
        // counted.
        const LogLines log("tallowick.auth");
        m_session->bootstrapGuestSession();
        QTRY_COMPARE(log.lines.size(), 1);
        QVERIFY2(log.lines[0].startsWith(QStringLiteral("tallowick: Guest sign-in failed: ")), qPrintable(log.lines[0]));
    }
    // The device id is stored even though sign-in failed, and the retry must send the same one.
    const QString device = storedState(*m_backend).value(QStringLiteral("deviceID")).toString();
    QVERIFY(!device.isEmpty());
    const qsizetype triedBefore = m_service->requestsTo(kGuest).size();

    restart();
    // Points the next start at the fake service, whatever the failure case changed.
    UserDefaults::setValue(LocalAuthStore::baseURLKey, m_service->baseURL().toString());
    m_session->bootstrapGuestSession();
    QTRY_VERIFY(LocalAuthStore::accessToken());
    const QList<RecordedRequest> tried = m_service->requestsTo(kGuest);
    QCOMPARE(tried.size(), triedBefore + 1);
    // The retry's request body carries the device id kept from the failed start.
    QCOMPARE(QJsonDocument::fromJson(tried.last().body).object().value(QStringLiteral("device_id")).toString(), device);
    QVERIFY(m_service->subjectOf(*LocalAuthStore::accessToken())->startsWith(QStringLiteral("guest:")));
    QCOMPARE(UserDefaults::value(LocalAuthStore::isGuestKey), QVariant(true));
    QTRY_COMPARE(m_accountChanges, 1);
    // The session is had: no later start asks for another.
    QVERIFY(!LocalAuthStore::isInitialGuestSessionAvailable());
}

// A sign-in the user started before the stored state was read: the guest session is not asked for.
void TestHostedSession::noGuestSignInAfterTheUserStartedOne()
{
    // The user's sign-in is marked as started before bootstrap, so no guest request is made.
    m_session->userSignInStarted();
    m_session->bootstrapGuestSession();
    settle();
    QVERIFY(m_service->requestsTo(kGuest).isEmpty());
    QVERIFY(!LocalAuthStore::accessToken());
    QCOMPARE(m_accountChanges, 0);
}

// The user signs in (or out) while the guest login is on its way. A sign-in wins; after a logout
// there is still no session, and the guest session may take the empty place.
void TestHostedSession::guestSignInYieldsToASignInMadeMeanwhile_data()
{
    QTest::addColumn<bool>("signIn");
    QTest::newRow("account sign-in meanwhile") << true;
    QTest::newRow("logout meanwhile") << false;
}

void TestHostedSession::guestSignInYieldsToASignInMadeMeanwhile()
{
    QFETCH(bool, signIn);
    // The 500 ms delay leaves the guest request unanswered while the user signs in or out.
    m_service->setDelay(kGuest, 500);
    m_session->bootstrapGuestSession();
    QTRY_COMPARE(m_service->requestsTo(kGuest).size(), 1);
    std::optional<FakeHostedService::Tokens> account;
    if (signIn)
        account = tallowick::test::signIn(*m_service);
    else
        syncWait(LocalAuthStore::logout());
    // The guest identifier is stored right before the guest pair is offered for saving.
    QTRY_VERIFY(UserDefaults::contains(LocalAuthStore::guestIdentifierKey));
    // After a logout the pair takes the empty place once its write is done, which is told.
    if (!signIn)
        QTRY_COMPARE(m_accountChanges, 1);

    const std::optional<QString> access = LocalAuthStore::accessToken();
    QVERIFY(access);
    if (signIn) {
        // The account's own token pair is kept, in memory and in the secret store.
        QCOMPARE(*access, account->accessToken);
        QCOMPARE(LocalAuthStore::refreshToken(), account->refreshToken);
        QCOMPARE(storedState(*m_backend).value(QStringLiteral("accessToken")).toString(), account->accessToken);
        QCOMPARE(UserDefaults::value(LocalAuthStore::identityKey).toString(), kUser);
        QCOMPARE(UserDefaults::value(LocalAuthStore::isGuestKey), QVariant(false));
        // The guest answer that lost brings no account-change notice.
        QCOMPARE(m_accountChanges, 0);
    } else {
        QVERIFY(m_service->subjectOf(*access)->startsWith(QStringLiteral("guest:")));
        QCOMPARE(UserDefaults::value(LocalAuthStore::isGuestKey), QVariant(true));
    }
}

void TestHostedSession::guestIdentity_data()
{
    QTest::addColumn<QString>("identifier");
    QTest::addColumn<QString>("identity");
    // The identity uses the identifier's last six characters; a shorter identifier is kept whole.
    QTest::newRow("uuid") << QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF") << QStringLiteral("Guest C964FF");
    QTest::newRow("six") << QStringLiteral("abcdef") << QStringLiteral("Guest abcdef");
    QTest::newRow("shorter") << QStringLiteral("abc") << QStringLiteral("Guest abc");
}

void TestHostedSession::guestIdentity()
{
    QFETCH(QString, identifier);
    QFETCH(QString, identity);
    QCOMPARE(HostedSession::guestIdentity(identifier), identity);
}

void TestHostedSession::activationRefreshesOnceADay_data()
{
    QTest::addColumn<QVariant>("lastRefresh");
    QTest::addColumn<bool>("refreshes");
    // now is read when the rows are built, moments before each test runs.
    const double now = nowSeconds();
    QTest::newRow("never") << QVariant() << true;
    // Two seconds past a full day, so the check cannot fall on the boundary.
    QTest::newRow("a day ago") << QVariant(now - 86400 - 2) << true;
    QTest::newRow("an hour ago") << QVariant(now - 3600) << false;
    QTest::newRow("almost a day ago") << QVariant(now - 86400 + 60) << false;
    // A time in the future, as after the clock was set back, does not force a refresh.
    QTest::newRow("in the future (clock set back)") << QVariant(now + 3600) << false;
    // Zero and a non-numeric value both count as long ago and refresh.
    QTest::newRow("zero") << QVariant(0.0) << true;
    QTest::newRow("not a number") << QVariant(QStringLiteral("yesterday")) << true;
}

void TestHostedSession::activationRefreshesOnceADay()
{
    QFETCH(QVariant, lastRefresh);
    QFETCH(bool, refreshes);
    const FakeHostedService::Tokens old = signIn(*m_service);
    if (lastRefresh.isValid())
        UserDefaults::setValue(HostedSession::lastRefreshKey, lastRefresh);

    const double before = nowSeconds();
    m_session->refreshAuthOnActivation();
    // A refresh shows as in flight immediately after the call, before any event processing.
    QCOMPARE(m_session->isActivationRefreshInFlight(), refreshes);
    QTRY_VERIFY(!m_session->isActivationRefreshInFlight());
    settle();
    QCOMPARE(m_service->requestsTo(kRefresh).size(), refreshes ? 1 : 0);
    // A refresh replaces the access token, and only then is an account change announced.
    QCOMPARE(LocalAuthStore::accessToken() != old.accessToken, refreshes);
    QCOMPARE(m_accountChanges, refreshes ? 1 : 0);
    if (!refreshes)
        return;
    const double stored = UserDefaults::value(HostedSession::lastRefreshKey).toDouble();
    // The stored time must lie between the call and now, with one second of slack each way.
    QVERIFY(stored >= before - 1 && stored <= nowSeconds() + 1);

    // A second activation the same day refreshes nothing.
    m_session->refreshAuthOnActivation();
    settle();
    QCOMPARE(m_service->requestsTo(kRefresh).size(), 1);
}

void TestHostedSession::withoutRefreshTokenActivationDoesNothing()
{
    // An access token with an empty refresh token gives activation nothing to refresh with.
    QVERIFY(syncWait(LocalAuthStore::saveTokens(QStringLiteral("A"), QString())));
    m_session->refreshAuthOnActivation();
    QVERIFY(!m_session->isActivationRefreshInFlight());
    settle();
    QVERIFY(m_service->server().requests().isEmpty());
    QCOMPARE(m_accountChanges, 0);
}

void TestHostedSession::oneActivationRefreshAtATime()
{
    signIn(*m_service);
    m_service->setDelay(kRefresh, 300);
    // Two calls before the answer and a third while it is pending lead to one request and one
    // account change.
    m_session->refreshAuthOnActivation();
    m_session->refreshAuthOnActivation();
    QVERIFY(m_session->isActivationRefreshInFlight());
    QTRY_COMPARE(m_service->requestsTo(kRefresh).size(), 1);
    m_session->refreshAuthOnActivation();
    QTRY_VERIFY(!m_session->isActivationRefreshInFlight());
    settle();
    QCOMPARE(m_service->requestsTo(kRefresh).size(), 1);
    QCOMPARE(m_accountChanges, 1);
}

void TestHostedSession::failedRefreshIsTriedAgainAndKeepsTheSession()
{
    const LogLines log("tallowick.auth");
    const FakeHostedService::Tokens tokens = signIn(*m_service);
    // Refreshing with a revoked token fails with HTTP 401.
    m_service->revokeRefreshTokens();
    m_session->refreshAuthOnActivation();
    QTRY_VERIFY(!m_session->isActivationRefreshInFlight());
    QCOMPARE(m_service->requestsTo(kRefresh).size(), 1);
    // No time is stored after a failure, so the next activation tries again.
    QVERIFY(!UserDefaults::contains(HostedSession::lastRefreshKey));
    // A failed refresh keeps the stored token pair.
    QCOMPARE(LocalAuthStore::accessToken(), tokens.accessToken);
    QCOMPARE(LocalAuthStore::refreshToken(), tokens.refreshToken);
    QCOMPARE(m_accountChanges, 1);

    // The second try fails too and makes a second request.
    m_session->refreshAuthOnActivation();
    QTRY_VERIFY(!m_session->isActivationRefreshInFlight());
    QCOMPARE(m_service->requestsTo(kRefresh).size(), 2);
    // Each failure once, never with the refresh token the service was sent.
    const QString line = QStringLiteral("tallowick: At activation: Refresh failed: HTTP 401 (the answer's body is not logged)");
    QCOMPARE(log.lines, QStringList({line, line}));
}

void TestHostedSession::activationJoinsTheRefreshOfARequest()
{
    signIn(*m_service);
    m_service->setDelay(kRefresh, 300);
    // A refresh started for a request before activation; activation must join it, not send its
    // own.
    QCoro::Task<LocalAuthStore::TokenPair> request = LocalAuthStore::refreshShared(&m_http, true);
    m_session->refreshAuthOnActivation();
    const LocalAuthStore::TokenPair pair = syncWait(std::move(request));
    QTRY_VERIFY(!m_session->isActivationRefreshInFlight());
    QCOMPARE(m_service->requestsTo(kRefresh).size(), 1);
    QCOMPARE(LocalAuthStore::accessToken(), pair.accessToken);
    // The joined refresh still records the time for the once-a-day check.
    QVERIFY(UserDefaults::contains(HostedSession::lastRefreshKey));
}

// At quit the delegate goes with its sessions while the service has not answered yet: the refresh
// ends there, quietly, and leaves nothing waiting behind.
void TestHostedSession::quitWhileARefreshWaitsEndsTheRefresh()
{
    const LogLines log("tallowick.auth");
    signIn(*m_service);
    // Sixty seconds is far longer than the test waits, so the answer cannot arrive first.
    m_service->setDelay(kRefresh, 60000);
    // A separate HTTP session and HostedSession, so both can be destroyed while the refresh waits.
    auto http = std::make_unique<HttpSession>();
    auto session = std::make_unique<HostedSession>(*http);
    session->refreshAuthOnActivation();
    QTRY_COMPARE(m_service->requestsTo(kRefresh).size(), 1);
    // The session goes before the HTTP session it refers to.
    session.reset();
    http.reset();
    // The shared refresh must end and leave the stored token in place, with nothing logged.
    QTRY_VERIFY(!LocalAuthStore::RefreshCoordinator::shared().isRefreshing());
    QVERIFY(LocalAuthStore::accessToken());
    QVERIFY(log.lines.isEmpty());
}

QTEST_GUILESS_MAIN(TestHostedSession)
#include "tst_hostedsession.moc"
