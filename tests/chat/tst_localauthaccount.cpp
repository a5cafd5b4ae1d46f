/*
 * Qt Test cases that drive LocalAuthStore's account calls (sign-in, registration, password reset,
 * guest login, guest upgrade and token refresh) against a FakeHostedService and an in-memory
 * secret backend. Each case then checks what went over the wire, the AuthError kind and text that
 * came back, and what ended up in UserDefaults and the stored state. Calls are either resolved
 * with syncWait or handed to failureOf, which the tests read as an optional error of the named
 * type. Data-driven cases pair a _data method, whose rows are read with QFETCH, with the test
 * method of the same name.
 */
#include "chat/LocalAuthTestSupport.h"

#include <QJsonArray>

using namespace tallowick;
using namespace tallowick::test;

using AuthError = LocalAuthStore::AuthError;
using Kind = AuthError::Kind;

// Registering the type lets refreshFailure_data use ScriptedResponse as a QTest column and lets
// QFETCH read it back.
Q_DECLARE_METATYPE(tallowick::test::ScriptedResponse)

namespace {

// Expected refusal text when a guest login is tried after an account sign-in or a logout;
// guestLoginIsForTheFirstLaunchOnly and failedGuestLoginKeepsTheFirstSession both compare against
// it.
const QString kFirstLaunchText =
    QStringLiteral("Guest mode is only available on first launch. Sign in or create an account to continue.");
// Scripted keychain outcome used to make the backend's update operation fail, which the store logs
// as a keychain access denial.
const SecretOutcome kDenied{SecretStatus::interactionNotAllowed, QStringLiteral("locked")};

// A body that is not a JSON object parses to an empty object, so a wrong body fails the comparison
// instead of throwing.
QJsonObject bodyOf(const RecordedRequest &request)
{
    return QJsonDocument::fromJson(request.body).object();
}

} // namespace

class TestLocalAuthAccount : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void endpointsLieUnderTheBase_data();
    void endpointsLieUnderTheBase();
    void loginSendsTheForm_data();
    void loginSendsTheForm();
    void loginAnswer_data();
    void loginAnswer();
    void failureTexts_data();
    void failureTexts();
    void transportErrorsPassUnchanged();
    void passwordNeverFollowsARedirectElsewhere();
    void registerAndForgotPassword();
    void guestLogin();
    void guestLoginIsForTheFirstLaunchOnly();
    void failedGuestLoginKeepsTheFirstSession_data();
    void failedGuestLoginKeepsTheFirstSession();
    void guestLoginWithoutKeychainSendsNothing();
    void upgradeGuest();
    void refusedUpgradeShowsTheAnswerAsItCame();
    void refreshStoresTheRotatedPair();
    void refreshWithoutRefreshTokenSendsNothing();
    void refreshFailure_data();
    void refreshFailure();
    void refreshThatCannotBeStoredFails();

private:
    // Rebuilt in init, so scripted answers, users and recorded requests never carry over from one
    // test to the next.
    std::unique_ptr<FakeHostedService> m_service;
    // Returned by useCleanAccount; tests script failures on it and read the state it holds.
    std::shared_ptr<MemorySecretBackend> m_backend;
    // Passed by address to every network call; unlike the two pointers above, init does not
    // replace it.
    HttpSession m_session;
};

// QtTest calls this before each test function, giving every case a fresh service and a clean
// account.
void TestLocalAuthAccount::init()
{
    m_service = std::make_unique<FakeHostedService>();
    // The service must exist first, since useCleanAccount is given it.
    m_backend = useCleanAccount(m_service.get());
}

void TestLocalAuthAccount::endpointsLieUnderTheBase_data()
{
    QTest::addColumn<QVariant>("base");
    QTest::addColumn<QString>("expected");
    QTest::newRow("default") << QVariant() << QStringLiteral("https://api.tallowick.invalid/auth/jwt/login");
    QTest::newRow("no path") << QVariant(QStringLiteral("https://h.example")) << QStringLiteral("https://h.example/auth/jwt/login");
    QTest::newRow("path") << QVariant(QStringLiteral(" https://h.example:8443/api ")) << QStringLiteral("https://h.example:8443/api/auth/jwt/login");
    QTest::newRow("path with slash") << QVariant(QStringLiteral("https://h.example/api/")) << QStringLiteral("https://h.example/api/auth/jwt/login");
    QTest::newRow("clear text elsewhere is never used")
        << QVariant(QStringLiteral("http://h.example/api/")) << QStringLiteral("https://api.tallowick.invalid/auth/jwt/login");
}

void TestLocalAuthAccount::endpointsLieUnderTheBase()
{
    QFETCH(QVariant, base);
    QFETCH(QString, expected);
    // Removing the key first means the default row sees no base at all, whatever was stored before
    // this row ran.
    UserDefaults::remove(LocalAuthStore::baseURLKey);
    if (base.isValid())
        UserDefaults::setValue(LocalAuthStore::baseURLKey, base);
    QCOMPARE(LocalAuthStore::endpointURL(QStringLiteral("auth/jwt/login")), QUrl(expected));
}

// Rows pin down the form encoding: '+', '&', '=' and space are escaped, other query characters and
// '@' stay as typed, non-ASCII is sent as percent-encoded UTF-8, and '%' itself becomes %25. For
// example, "p&q=r+s t" is sent as "p%26q%3Dr%2Bs%20t".
void TestLocalAuthAccount::loginSendsTheForm_data()
{
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QByteArray>("form");
    QTest::newRow("plain") << QStringLiteral("a@b.c") << QStringLiteral("secret") << QByteArray("username=a@b.c&password=secret");
    QTest::newRow("form characters") << QStringLiteral("a+b@c.d") << QStringLiteral("p&q=r+s t")
                                     << QByteArray("username=a%2Bb@c.d&password=p%26q%3Dr%2Bs%20t");
    QTest::newRow("query characters stay") << QStringLiteral("x@y.z") << QStringLiteral("!$'()*,/:;?@-._~")
                                           << QByteArray("username=x@y.z&password=!$'()*,/:;?@-._~");
    QTest::newRow("unicode and percent") << QStringLiteral("ü@y.z") << QStringLiteral("100%€\"#")
                                         << QByteArray("username=%C3%BC@y.z&password=100%25%E2%82%AC%22%23");
}

void TestLocalAuthAccount::loginSendsTheForm()
{
    QFETCH(QString, email);
    QFETCH(QString, password);
    QFETCH(QByteArray, form);
    // The fake service only accepts the sign-in for a user it knows, so each row registers its own
    // email and password.
    m_service->addUser(email, password);
    const LocalAuthStore::TokenPair pair = syncWait(LocalAuthStore::login(&m_session, email, password));

    // value(0) gives a default request when none was recorded, so a missing request fails the
    // comparisons below rather than indexing out of range.
    const RecordedRequest request = m_service->requestsTo(QStringLiteral("auth/jwt/login")).value(0);
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
    // Sign-in carries the credentials in the form only; no bearer header is sent.
    QVERIFY(!request.hasHeader("Authorization"));
    QCOMPARE(request.body, form);
    // The service read back exactly the password it holds.
    QCOMPARE(m_service->subjectOf(pair.accessToken), email);
    // Signing in returns the pair; storing it is the caller's.
    QVERIFY(!LocalAuthStore::accessToken());
}

// An empty expected error means the row must decode to the pair "A"/"R". Extra fields and a
// missing token_type are accepted; a missing or non-string refresh token, or a control character
// in a token, gives "Auth decode failed: " followed by the body. An empty body leaves nothing
// after the colon, while a body that is not UTF-8 shows "<empty>".
void TestLocalAuthAccount::loginAnswer_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("error");
    QTest::newRow("pair with type") << QByteArray(R"({"access_token":"A","refresh_token":"R","token_type":"bearer","x":1})") << QString();
    QTest::newRow("pair without type") << QByteArray(R"({"access_token":"A","refresh_token":"R"})") << QString();
    const QByteArray noRefresh = R"({"access_token":"A","token_type":"bearer"})";
    QTest::newRow("no refresh token") << noRefresh << QStringLiteral("Auth decode failed: ") + QString::fromUtf8(noRefresh);
    const QByteArray wrongType = R"({"access_token":"A","refresh_token":7})";
    QTest::newRow("refresh token not a string") << wrongType << QStringLiteral("Auth decode failed: ") + QString::fromUtf8(wrongType);
    QTest::newRow("empty body") << QByteArray() << QStringLiteral("Auth decode failed: ");
    QTest::newRow("not UTF-8") << QByteArray("\xff\xfe") << QStringLiteral("Auth decode failed: <empty>");
    // A token that could break a header line is refused before it is kept or sent.
    const QByteArray lineBreak = R"({"access_token":"A\r\nX-Evil: 1","refresh_token":"R"})";
    QTest::newRow("line break in access token") << lineBreak << QStringLiteral("Auth decode failed: ") + QString::fromUtf8(lineBreak);
    const QByteArray control = R"({"access_token":"A","refresh_token":"R\u0000"})";
    QTest::newRow("NUL in refresh token") << control << QStringLiteral("Auth decode failed: ") + QString::fromUtf8(control);
    const QByteArray del = R"({"access_token":"A\u007f","refresh_token":"R"})";
    QTest::newRow("DEL in access token") << del << QStringLiteral("Auth decode failed: ") + QString::fromUtf8(del);
}

void TestLocalAuthAccount::loginAnswer()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, error);
    // The scripted answer replaces the service's own reply for the next login, so kUser need not
    // be registered.
    m_service->scriptNext(QStringLiteral("auth/jwt/login"), ScriptedResponse::json(200, body));
    // Each row either yields a pair or throws AuthError; the QVERIFY2 catches a pair decoded from
    // a row that expects a refusal.
    try {
        const LocalAuthStore::TokenPair pair = syncWait(LocalAuthStore::login(&m_session, kUser, kPassword));
        QVERIFY2(error.isEmpty(), "decoded a pair it should have refused");
        QCOMPARE(pair.accessToken, QStringLiteral("A"));
        QCOMPARE(pair.refreshToken, QStringLiteral("R"));
    } catch (const AuthError &failure) {
        QCOMPARE(failure.kind(), Kind::requestFailed);
        QCOMPARE(failure.text(), error);
    }
}

// Rows fix how a refused answer becomes alert text. A string detail or code is trimmed and matched
// against known codes regardless of case; known codes map to sentences and unknown ones are shown
// trimmed. A blank or null detail falls through to error.type, then error.message. A detail that
// is a list or number, or a message that is not a string, makes the body undecodable and gives the
// plain "Auth HTTP status: body" text.
void TestLocalAuthAccount::failureTexts_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("text");
    // Builds the plain fallback text used whenever nothing readable can be taken from the body.
    const auto plain = [](int status, const QByteArray &body) {
        return QStringLiteral("Auth HTTP %1: ").arg(status) + QString::fromUtf8(body);
    };
    const QString badCredentials = QStringLiteral("Incorrect email or password. Please try again.");
    const QString inactive = QStringLiteral("Your account is inactive. Contact support if you think this is a mistake.");

    QTest::newRow("known detail code") << 400 << QByteArray(R"({"detail":"LOGIN_BAD_CREDENTIALS"})") << badCredentials;
    QTest::newRow("known detail code, any case, blanks") << 400 << QByteArray(R"({"detail":" Login_Bad_Credentials "})") << badCredentials;
    QTest::newRow("structured code in lower case") << 400 << QByteArray(R"({"detail":{"code":"login_user_inactive","reason":"x"}})") << inactive;
    QTest::newRow("unknown structured code, trimmed") << 400 << QByteArray(R"({"detail":{"code":" RATE_LIMITED "}})") << QStringLiteral("RATE_LIMITED");
    QTest::newRow("sentence detail, trimmed") << 409 << QByteArray(R"({"detail":"  That address is taken.\n"})") << QStringLiteral("That address is taken.");
    const QByteArray list = R"({"detail":[{"loc":["body","username"],"msg":"field required"}]})";
    QTest::newRow("detail list: undecodable") << 422 << list << plain(422, list);
    const QByteArray number = R"({"detail":5,"error":{"message":"m"}})";
    QTest::newRow("detail number: undecodable") << 400 << number << plain(400, number);
    QTest::newRow("empty body") << 500 << QByteArray() << QStringLiteral("Auth HTTP 500: ");
    QTest::newRow("not UTF-8") << 503 << QByteArray("\xff\xfe\xfd") << QStringLiteral("Auth HTTP 503: <empty>");
    QTest::newRow("unknown type, trimmed message")
        << 400 << QByteArray(R"({"error":{"type":"weird","message":"  Try again later.  "}})") << QStringLiteral("Try again later.");
    QTest::newRow("known type wins over message")
        << 401 << QByteArray(R"({"error":{"type":" login_bad_credentials ","message":"m"}})") << badCredentials;
    QTest::newRow("blank detail falls through to error")
        << 400 << QByteArray(R"({"detail":"  ","error":{"message":"From error"}})") << QStringLiteral("From error");
    QTest::newRow("blank code falls through to error")
        << 400 << QByteArray(R"({"detail":{"code":" "},"error":{"message":"From error"}})") << QStringLiteral("From error");
    QTest::newRow("null detail") << 400 << QByteArray(R"({"detail":null,"error":{"message":"m"}})") << QStringLiteral("m");
    const QByteArray noText = R"({"error":{"type":"x","message":"   "}})";
    QTest::newRow("nothing to show") << 400 << noText << plain(400, noText);
    const QByteArray mistyped = R"({"error":{"message":5}})";
    QTest::newRow("message not a string: undecodable") << 400 << mistyped << plain(400, mistyped);
    QTest::newRow("HTML page") << 502 << QByteArray("<html>Bad gateway</html>") << QStringLiteral("Auth HTTP 502: <html>Bad gateway</html>");
    QTest::newRow("array body") << 400 << QByteArray("[]") << QStringLiteral("Auth HTTP 400: []");
    // The prefix "Auth HTTP 502: " is 15 characters; with 3984 'x' and the ellipsis, the alert
    // text is 4000 characters long, however long the page.
    QTest::newRow("long page, cut for the alert")
        << 502 << QByteArray(100000, 'x') << QStringLiteral("Auth HTTP 502: ") + QString(3984, u'x') + QChar(0x2026);
}

// Sign-in, registration and the reset request report a refused answer alike.
void TestLocalAuthAccount::failureTexts()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, text);
    // One answer is scripted on each route before any call, so each of the three calls below takes
    // its own copy.
    for (const QString &route : {QStringLiteral("auth/jwt/login"), QStringLiteral("auth/register"),
                                 QStringLiteral("auth/forgot-password")})
        m_service->scriptNext(route, ScriptedResponse{status, {}, body});
    // An empty optional fails the QVERIFY below, so a call that unexpectedly succeeded is caught.
    const std::optional<AuthError> errors[] = {
        failureOf<AuthError>(LocalAuthStore::login(&m_session, kUser, kPassword)),
        failureOf<AuthError>(LocalAuthStore::registerAccount(&m_session, kUser, kPassword, std::nullopt)),
        failureOf<AuthError>(LocalAuthStore::forgotPassword(&m_session, kUser)),
    };
    for (const std::optional<AuthError> &error : errors) {
        QVERIFY(error);
        QCOMPARE(error->kind(), Kind::requestFailed);
        QCOMPARE(error->text(), text);
        // The HTTP status is kept on the error alongside the text.
        QCOMPARE(error->status(), status);
    }
}

// A dropped connection surfaces as TransportError and a cancel as CancelledError; neither is
// turned into an AuthError.
void TestLocalAuthAccount::transportErrorsPassUnchanged()
{
    m_service->dropConnections(QStringLiteral("auth/jwt/login"));
    QVERIFY(failureOf<TransportError>(LocalAuthStore::login(&m_session, kUser, kPassword)));

    m_service->setDelay(QStringLiteral("auth/register"), 3000);
    CancelToken cancel;
    // The timer fires at 100 ms, well inside the 3000 ms delay, so the cancel arrives while the
    // registration is still pending.
    QTimer::singleShot(100, [cancel] { cancel.cancel(); });
    QVERIFY(failureOf<CancelledError>(LocalAuthStore::registerAccount(&m_session, kUser, kPassword, std::nullopt, cancel)));
}

// A 307 pointing at another server must not carry the login form there: the sign-in fails with a
// transport error and the other server records no request at all.
void TestLocalAuthAccount::passwordNeverFollowsARedirectElsewhere()
{
    FakeHttpServer elsewhere;
    m_service->scriptNext(QStringLiteral("auth/jwt/login"),
                          ScriptedResponse::redirect(307, elsewhere.url(QStringLiteral("/login")).toEncoded()));
    QVERIFY(failureOf<TransportError>(LocalAuthStore::login(&m_session, kUser, kPassword)));
    QVERIFY(elsewhere.requests().isEmpty());
}

// Registration without a name sends only email and password, with a name it adds full_name, and
// the reset request sends only the email; all three go as JSON without a bearer header.
void TestLocalAuthAccount::registerAndForgotPassword()
{
    syncWait(LocalAuthStore::registerAccount(&m_session, kUser, kPassword, std::nullopt));
    syncWait(LocalAuthStore::registerAccount(&m_session, QStringLiteral("b@c.d"), QStringLiteral("pw"), QStringLiteral("Bo C")));
    syncWait(LocalAuthStore::forgotPassword(&m_session, kUser));

    const QList<RecordedRequest> registrations = m_service->requestsTo(QStringLiteral("auth/register"));
    QCOMPARE(registrations.size(), 2);
    QCOMPARE(bodyOf(registrations[0]), QJsonObject({{QStringLiteral("email"), kUser}, {QStringLiteral("password"), kPassword}}));
    QCOMPARE(bodyOf(registrations[1]), QJsonObject({{QStringLiteral("email"), QStringLiteral("b@c.d")},
                                                    {QStringLiteral("password"), QStringLiteral("pw")},
                                                    {QStringLiteral("full_name"), QStringLiteral("Bo C")}}));
    // Confirms the fake service actually created the account with the password that was sent.
    QCOMPARE(m_service->passwordOf(kUser), kPassword);
    const RecordedRequest reset = m_service->requestsTo(QStringLiteral("auth/forgot-password")).value(0);
    QCOMPARE(bodyOf(reset), QJsonObject({{QStringLiteral("email"), kUser}}));
    // Covers every request of this test: both registrations and the reset.
    for (const RecordedRequest &request : m_service->server().requests()) {
        QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
        QVERIFY(!request.hasHeader("Authorization"));
    }
    // Registration does not sign in.
    QVERIFY(!LocalAuthStore::accessToken());
    QVERIFY(!UserDefaults::contains(LocalAuthStore::initialGuestSessionAvailableKey));
}

// The body has exactly three keys: a guest_identifier generated when none is given, the device_id
// from the cached state, and full_name. The generated identifier is kept under guestIdentifierKey,
// and the token's subject is "guest:" followed by it.
void TestLocalAuthAccount::guestLogin()
{
    const LocalAuthStore::TokenPair pair = syncWait(LocalAuthStore::guestLogin(&m_session, std::nullopt, QStringLiteral("Ann")));
    const RecordedRequest request = m_service->requestsTo(QStringLiteral("auth/guest")).value(0);
    const QJsonObject body = bodyOf(request);
    const QString identifier = body.value(QStringLiteral("guest_identifier")).toString();
    QCOMPARE(body.value(QStringLiteral("device_id")).toString(), LocalAuthStore::cachedState()->deviceID.value());
    QCOMPARE(body.value(QStringLiteral("full_name")).toString(), QStringLiteral("Ann"));
    QCOMPARE(body.size(), 3);
    QCOMPARE(UserDefaults::value(LocalAuthStore::guestIdentifierKey).toString(), identifier);
    QCOMPARE(m_service->subjectOf(pair.accessToken), QStringLiteral("guest:") + identifier);
    // Storing the pair and the flags is the caller's; the device identifier is already kept.
    QVERIFY(!LocalAuthStore::accessToken());
    // The device identifier is written to the backend even though the tokens are not.
    QVERIFY(storedState(*m_backend).contains(QStringLiteral("deviceID")));

    // A given identifier is sent as given and stored trimmed.
    UserDefaults::setValue(LocalAuthStore::initialGuestSessionAvailableKey, true);
    syncWait(LocalAuthStore::guestLogin(&m_session, QStringLiteral(" mine "), std::nullopt));
    const QJsonObject second = bodyOf(m_service->requestsTo(QStringLiteral("auth/guest")).value(1));
    // The identifier is sent exactly as given, and with no name given the full_name key is left
    // out.
    QCOMPARE(second.value(QStringLiteral("guest_identifier")).toString(), QStringLiteral(" mine "));
    QVERIFY(!second.contains(QStringLiteral("full_name")));
    QCOMPARE(UserDefaults::value(LocalAuthStore::guestIdentifierKey).toString(), QStringLiteral("mine"));
}

// Guest login is refused both after an account sign-in and after a logout, and neither refusal
// sends a request.
void TestLocalAuthAccount::guestLoginIsForTheFirstLaunchOnly()
{
    signIn(*m_service);
    const auto afterSignIn = failureOf<AuthError>(LocalAuthStore::guestLogin(&m_session, std::nullopt, std::nullopt));
    QVERIFY(afterSignIn);
    QCOMPARE(afterSignIn->text(), kFirstLaunchText);

    syncWait(LocalAuthStore::logout());
    // Removing the stored guest identifier shows that the refusal after logout does not depend on
    // it.
    UserDefaults::remove(LocalAuthStore::guestIdentifierKey);
    const auto afterLogout = failureOf<AuthError>(LocalAuthStore::guestLogin(&m_session, QStringLiteral("g"), std::nullopt));
    QVERIFY(afterLogout);
    QCOMPARE(afterLogout->text(), kFirstLaunchText);
    QVERIFY(m_service->requestsTo(QStringLiteral("auth/guest")).isEmpty());
}

// A failed guest login uses nothing up but the device identifier it stored: the next launch may
// try again with the same device, unless the user signed in or out meanwhile.
void TestLocalAuthAccount::failedGuestLoginKeepsTheFirstSession_data()
{
    QTest::addColumn<QString>("meanwhile");
    QTest::newRow("nothing") << QString();
    QTest::newRow("account sign-in") << QStringLiteral("sign-in");
    QTest::newRow("logout") << QStringLiteral("logout");
}

void TestLocalAuthAccount::failedGuestLoginKeepsTheFirstSession()
{
    QFETCH(QString, meanwhile);
    const QString route = QStringLiteral("auth/guest");
    // The 500 answer with body "down" should come back as "Auth HTTP 500: down".
    m_service->scriptNext(route, ScriptedResponse{500, {}, "down"});
    const auto error = failureOf<AuthError>(LocalAuthStore::guestLogin(&m_session, QStringLiteral("g"), std::nullopt));
    QVERIFY(error);
    QCOMPARE(error->text(), QStringLiteral("Auth HTTP 500: down"));
    // After the failure, no guest identifier and no token are kept; only the device identifier is,
    // and guest login is still offered.
    QVERIFY(!UserDefaults::contains(LocalAuthStore::guestIdentifierKey));
    QVERIFY(!LocalAuthStore::accessToken());
    const std::optional<QString> device = LocalAuthStore::cachedState()->deviceID;
    QVERIFY(device);
    QVERIFY(LocalAuthStore::isInitialGuestSessionAvailable());

    if (meanwhile == QLatin1String("sign-in"))
        signIn(*m_service);
    else if (meanwhile == QLatin1String("logout"))
        syncWait(LocalAuthStore::logout());
    // The next launch reads everything again.
    LocalAuthStore::resetCachedState();
    keychainClearCache();
    UserDefaults::reload();
    loadState();
    // Guest login is still offered only if nothing happened between the failure and the relaunch.
    const bool offered = meanwhile.isEmpty();
    QCOMPARE(LocalAuthStore::isInitialGuestSessionAvailable(), offered);
    if (!offered) {
        const auto refused = failureOf<AuthError>(LocalAuthStore::guestLogin(&m_session, QStringLiteral("g"), std::nullopt));
        QVERIFY(refused);
        QCOMPARE(refused->text(), kFirstLaunchText);
        // The request count stays at the one failed attempt, so the refusal sent nothing.
        QCOMPARE(m_service->requestsTo(route).size(), 1);
        return;
    }
    syncWait(LocalAuthStore::guestLogin(&m_session, QStringLiteral("g"), std::nullopt));
    // The retry reuses the device identifier stored by the failed attempt, both on the wire and in
    // the stored state.
    QCOMPARE(bodyOf(m_service->requestsTo(route).value(1)).value(QStringLiteral("device_id")).toString(), *device);
    QCOMPARE(storedState(*m_backend).value(QStringLiteral("deviceID")).toString(), *device);
    QCOMPARE(UserDefaults::value(LocalAuthStore::guestIdentifierKey).toString(), QStringLiteral("g"));
}

// When the keychain refuses the update, guest login fails with its own text before any request
// reaches the service.
void TestLocalAuthAccount::guestLoginWithoutKeychainSendsNothing()
{
    m_backend->script(Operation::update, kDenied);
    // ignoreMessage hides the expected warning and also fails the test if that warning is never
    // logged.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^tallowick: Keychain access denied during SecItemUpdate")));
    const auto error = failureOf<AuthError>(LocalAuthStore::guestLogin(&m_session, std::nullopt, std::nullopt));
    QVERIFY(error);
    QCOMPARE(error->text(), QStringLiteral("Keychain access is required for guest login. Allow keychain access and try "
                                           "again, or sign in with an account."));
    QVERIFY(m_service->server().requests().isEmpty());
}

// The upgrade sends the stored guest access token as a bearer and the credentials as JSON, and it
// returns a pair for kUser. The stored access token stays the guest's, since storing the new pair
// is left to the caller. Once signed out, the upgrade fails with missingAccessToken and sends
// nothing, so the request count stays at one.
void TestLocalAuthAccount::upgradeGuest()
{
    const FakeHostedService::Tokens guest = m_service->issueTokens(QStringLiteral("guest:G"));
    QVERIFY(syncWait(LocalAuthStore::saveTokens(guest.accessToken, guest.refreshToken, QStringLiteral("Guest"), true)));

    const LocalAuthStore::TokenPair pair = syncWait(LocalAuthStore::upgradeGuest(&m_session, kUser, kPassword));
    const RecordedRequest request = m_service->requestsTo(QStringLiteral("auth/upgrade")).value(0);
    QCOMPARE(request.header("Authorization"), bearer(guest.accessToken));
    QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
    QCOMPARE(bodyOf(request), QJsonObject({{QStringLiteral("email"), kUser}, {QStringLiteral("password"), kPassword}}));
    QCOMPARE(m_service->subjectOf(pair.accessToken), kUser);
    QCOMPARE(LocalAuthStore::accessToken(), guest.accessToken);

    // Signed out: nothing is sent.
    syncWait(LocalAuthStore::logout());
    const auto error = failureOf<AuthError>(LocalAuthStore::upgradeGuest(&m_session, kUser, kPassword));
    QVERIFY(error);
    QCOMPARE(error->kind(), Kind::missingAccessToken);
    QCOMPARE(error->text(), QStringLiteral("Tallowick Auth required. Use Tray Menu -> Login"));
    QCOMPARE(m_service->requestsTo(QStringLiteral("auth/upgrade")).size(), 1);
}

// Refused upgrades are not mapped to sentences: the text is "Auth HTTP status: " followed by the
// raw body, a body that is not UTF-8 shows "<empty>", and a 200 without a refresh token is a
// decode failure.
void TestLocalAuthAccount::refusedUpgradeShowsTheAnswerAsItCame()
{
    const FakeHostedService::Tokens guest = m_service->issueTokens(QStringLiteral("guest:G"));
    QVERIFY(syncWait(LocalAuthStore::saveTokens(guest.accessToken, guest.refreshToken, QStringLiteral("Guest"), true)));
    // Registering kUser with another password means the account already exists when the guest
    // tries to take that email.
    m_service->addUser(kUser, QStringLiteral("other"));
    const auto taken = failureOf<AuthError>(LocalAuthStore::upgradeGuest(&m_session, kUser, kPassword));
    QVERIFY(taken);
    QCOMPARE(taken->text(), QStringLiteral(R"(Auth HTTP 400: {"detail":"UPGRADE_USER_ALREADY_EXISTS"})"));

    m_service->scriptNext(QStringLiteral("auth/upgrade"), ScriptedResponse{500, {}, QByteArray()});
    QCOMPARE(failureOf<AuthError>(LocalAuthStore::upgradeGuest(&m_session, QStringLiteral("n@e.w"), kPassword))->text(),
             QStringLiteral("Auth HTTP 500: "));
    m_service->scriptNext(QStringLiteral("auth/upgrade"), ScriptedResponse{403, {}, "\xff"});
    QCOMPARE(failureOf<AuthError>(LocalAuthStore::upgradeGuest(&m_session, QStringLiteral("n@e.w"), kPassword))->text(),
             QStringLiteral("Auth HTTP 403: <empty>"));
    m_service->scriptNext(QStringLiteral("auth/upgrade"), ScriptedResponse::json(200, R"({"access_token":"A"})"));
    QCOMPARE(failureOf<AuthError>(LocalAuthStore::upgradeGuest(&m_session, QStringLiteral("n@e.w"), kPassword))->text(),
             QStringLiteral(R"(Auth decode failed: {"access_token":"A"})"));
}

// A refresh sends only the refresh token as JSON, with no bearer header, and stores the new pair
// together with the identity and a false guest flag. The deviceID "D" stored beforehand must
// survive that save.
void TestLocalAuthAccount::refreshStoresTheRotatedPair()
{
    storeState(*m_backend, R"({"deviceID":"D"})");
    const FakeHostedService::Tokens old = signIn(*m_service);
    const LocalAuthStore::TokenPair pair = syncWait(LocalAuthStore::refresh(&m_session, true));

    const RecordedRequest request = m_service->requestsTo(QStringLiteral("auth/jwt/refresh")).value(0);
    QCOMPARE(bodyOf(request), QJsonObject({{QStringLiteral("refresh_token"), old.refreshToken}}));
    QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
    QVERIFY(!request.hasHeader("Authorization"));
    QCOMPARE(LocalAuthStore::accessToken(), pair.accessToken);
    QCOMPARE(LocalAuthStore::refreshToken(), pair.refreshToken);
    QVERIFY(pair.refreshToken != old.refreshToken);
    QCOMPARE(storedState(*m_backend).value(QStringLiteral("deviceID")).toString(), QStringLiteral("D"));
    QCOMPARE(UserDefaults::value(LocalAuthStore::identityKey).toString(), kUser);
    QCOMPARE(UserDefaults::value(LocalAuthStore::isGuestKey), QVariant(false));

    // The service rotated the pair: the old refresh token is spent.
    QVERIFY(syncWait(LocalAuthStore::saveTokens(pair.accessToken, old.refreshToken)));
    QVERIFY(failureOf<AuthError>(LocalAuthStore::refresh(&m_session, false)));
}

// A refresh token of only blanks counts as missing: the call fails at once, keeps the access token
// and sends nothing.
void TestLocalAuthAccount::refreshWithoutRefreshTokenSendsNothing()
{
    QVERIFY(syncWait(LocalAuthStore::saveTokens(QStringLiteral("a"), QStringLiteral(" "))));
    const auto error = failureOf<AuthError>(LocalAuthStore::refresh(&m_session, true));
    QVERIFY(error);
    QCOMPARE(error->kind(), Kind::missingRefreshToken);
    QCOMPARE(error->text(), QStringLiteral("Session expired and no refresh token is available."));
    QCOMPARE(LocalAuthStore::accessToken(), QStringLiteral("a"));
    QVERIFY(m_service->server().requests().isEmpty());
}

// Only 400, 401 and 403 end the session, and only when clearOnFailure is set; a 5xx, a 404, an
// undecodable 200 or a dropped connection keep it. The text is "Refresh failed: " followed by the
// same text the failureTexts rules would give, so the unknown invalid_grant type yields its
// message.
void TestLocalAuthAccount::refreshFailure_data()
{
    QTest::addColumn<ScriptedResponse>("answer");
    QTest::addColumn<bool>("clearOnFailure");
    QTest::addColumn<bool>("signedOut");
    QTest::addColumn<QString>("text");
    const QString refused = QStringLiteral("Refresh failed: The refresh token is not valid.");
    const ScriptedResponse invalid = ScriptedResponse::json(401, R"({"error":{"type":"invalid_grant","message":"The refresh token is not valid."}})");
    QTest::newRow("401, clearing") << invalid << true << true << refused;
    QTest::newRow("401, not clearing") << invalid << false << false << refused;
    QTest::newRow("400, clearing") << ScriptedResponse::json(400, R"({"detail":"Bad token"})") << true << true
                                   << QStringLiteral("Refresh failed: Bad token");
    QTest::newRow("403, clearing") << ScriptedResponse{403, {}, "no"} << true << true << QStringLiteral("Refresh failed: Auth HTTP 403: no");
    // Only a refused refresh token ends the session; the service may just be down.
    QTest::newRow("500, clearing") << ScriptedResponse{500, {}, "oops"} << true << false << QStringLiteral("Refresh failed: Auth HTTP 500: oops");
    QTest::newRow("503, clearing") << ScriptedResponse::json(503, R"({"detail":"Maintenance"})") << true << false
                                   << QStringLiteral("Refresh failed: Maintenance");
    QTest::newRow("404, clearing") << ScriptedResponse{404, {}, "gone"} << true << false << QStringLiteral("Refresh failed: Auth HTTP 404: gone");
    QTest::newRow("undecodable 200, clearing") << ScriptedResponse::json(200, "{}") << true << false
                                               << QStringLiteral("Refresh failed: Auth decode failed: {}");
    ScriptedResponse drop;
    drop.drop = true;
    // A dropped connection's text comes from the transport layer, so this row expects no exact
    // text and the test checks only the prefix.
    QTest::newRow("dropped connection, clearing") << drop << true << false << QString();
}

void TestLocalAuthAccount::refreshFailure()
{
    QFETCH(ScriptedResponse, answer);
    QFETCH(bool, clearOnFailure);
    QFETCH(bool, signedOut);
    QFETCH(QString, text);
    const FakeHostedService::Tokens tokens = signIn(*m_service);
    // The drop flag selects dropConnections instead of a scripted answer.
    if (answer.drop)
        m_service->dropConnections(QStringLiteral("auth/jwt/refresh"));
    else
        m_service->scriptNext(QStringLiteral("auth/jwt/refresh"), answer);
    const auto error = failureOf<AuthError>(LocalAuthStore::refresh(&m_session, clearOnFailure));
    QVERIFY(error);
    QCOMPARE(error->kind(), Kind::refreshFailed);
    if (text.isEmpty())
        QVERIFY2(error->text().startsWith(QStringLiteral("Refresh failed: ")) && error->text().size() > 16, qPrintable(error->text()));
    else
        QCOMPARE(error->text(), text);
    // Signed out means both tokens are gone and the identity key is removed; otherwise the pair
    // from signIn is untouched.
    QCOMPARE(LocalAuthStore::accessToken(), signedOut ? std::nullopt : std::optional(tokens.accessToken));
    QCOMPARE(LocalAuthStore::refreshToken(), signedOut ? std::nullopt : std::optional(tokens.refreshToken));
    QCOMPARE(UserDefaults::contains(LocalAuthStore::identityKey), !signedOut);
}

// The service answers the refresh, but saving the new pair in the keychain is denied. The call
// then fails as refreshFailed after one request and keeps the old access token and identity, even
// with clearOnFailure set.
void TestLocalAuthAccount::refreshThatCannotBeStoredFails()
{
    const FakeHostedService::Tokens tokens = signIn(*m_service);
    m_backend->script(Operation::update, kDenied);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^tallowick: Keychain access denied during SecItemUpdate")));
    const auto error = failureOf<AuthError>(LocalAuthStore::refresh(&m_session, true));
    QVERIFY(error);
    QCOMPARE(error->kind(), Kind::refreshFailed);
    QCOMPARE(error->text(), QStringLiteral("Refresh failed: The new session could not be stored in the keychain."));
    QCOMPARE(m_service->requestsTo(QStringLiteral("auth/jwt/refresh")).size(), 1);
    QCOMPARE(LocalAuthStore::accessToken(), tokens.accessToken);
    QCOMPARE(UserDefaults::value(LocalAuthStore::identityKey).toString(), kUser);
}

// Runs the tests under a QCoreApplication, whose event loop the timers and network calls above
// need; the moc include follows because the Q_OBJECT class is declared in this file.
QTEST_GUILESS_MAIN(TestLocalAuthAccount)
#include "tst_localauthaccount.moc"
