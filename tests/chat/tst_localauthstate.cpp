/*
 * Tests how LocalAuthStore keeps its state as a JSON item in a secret backend. This covers loading
 * and normalising the item, caching it until reset, saving it and binding it to the origin of the
 * service that issued it. It also covers removing the item on logout, checking the configured base
 * URL, and the guest identifier and initial-guest flag in UserDefaults. Each test starts from a
 * clean account with a LockableBackend installed by init. It seeds the item with storeState, calls
 * the store, and then checks the in-memory view (accessToken, cachedState), the backend's item and
 * call counts, and the settings. Later tests let the backend refuse, fail or block, to show that a
 * failed read never passes for an empty state.
 */
#include "chat/LocalAuthTestSupport.h"
#include "support/BlockingSecretBackend.h"
#include "support/LogLines.h"

#include <QUuid>

using namespace tallowick;
using namespace tallowick::test;

using AuthState = LocalAuthStore::AuthState;

Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(SecretOutcome)

namespace {

// The refusal used throughout, whether scripted for a single operation or returned while
// LockableBackend is locked.
const SecretOutcome kDenied{SecretStatus::interactionNotAllowed, QStringLiteral("locked")};
// The AuthError text expected when a device identifier cannot be read from or written to the
// store.
const QString kKeychainText = QStringLiteral(
    "Keychain access is required for guest login. Allow keychain access and try again, or sign in with an account.");

// The built-in address's origin: where a session saved with no service configured belongs.
const QString kBuiltInOrigin = QStringLiteral("https://api.tallowick.invalid:443");

// A stored session that names the built-in service, so that loading it stores nothing.
QByteArray boundSession(const QString &accessToken)
{
    // Compact JSON holding only an access token and the built-in origin.
    return QJsonDocument(QJsonObject({{QStringLiteral("accessToken"), accessToken}, {QStringLiteral("origin"), kBuiltInOrigin}}))
        .toJson(QJsonDocument::Compact);
}

QVariant setting(const QString &key)
{
    return UserDefaults::value(key);
}

void expectKeychainWarning(const char *operation)
{
    // Matches only the start of the warning, so any item name may follow " for ".
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^tallowick: Keychain access denied during ")
                                                          + QLatin1String(operation) + QStringLiteral(" for ")));
}

// A store whose reads can be refused for as long as a test wants.
class LockableBackend : public MemorySecretBackend {
public:
    // While true, every find is refused with kDenied; writes and deletes behave as usual.
    bool locked = false;
    SecretOutcome find(const QString &service, const QString &account) override
    {
        return locked ? kDenied : MemorySecretBackend::find(service, account);
    }
};

} // namespace

class TestLocalAuthState : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void loadNormalisesTheStoredState_data();
    void loadNormalisesTheStoredState();
    void saveStoresCompactJsonAndDeletesAnEmptyState();
    void loadsOnceUntilReset();
    void baseURL_data();
    void baseURL();
    void firstLaunchGuestRule();
    void guestIdentifier();
    void deviceIDIsCreatedOnceAndKeepsTheTokens();
    void saveTokensWithAndWithoutIdentity();
    void sessionBelongsToTheServiceThatIssuedIt();
    void logout_data();
    void logout();
    void failedReadLoadsNothingAndRefusesSaves();
    void firstReadFailingKeepsTheDeviceIdentifier_data();
    void firstReadFailingKeepsTheDeviceIdentifier();
    void failedTokenSaveChangesNoSetting();
    void deviceIDThatCannotBeStoredFails();
    void logoutForgetsTokensWhenTheItemCannotBeDeleted_data();
    void logoutForgetsTokensWhenTheItemCannotBeDeleted();
    void storeThatDoesNotAnswerHoldsUpNeitherLoopNorLogout();

private:
    // Installed in init. A test that installs a blocking backend stops using this one for the rest
    // of that test.
    std::shared_ptr<LockableBackend> m_backend;
};

void TestLocalAuthState::init()
{
    // useCleanAccount is called without a service; the LockableBackend then takes the place of its
    // backend.
    useCleanAccount();
    m_backend = std::make_shared<LockableBackend>();
    setKeychainBackend(m_backend);
}

void TestLocalAuthState::loadNormalisesTheStoredState_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<std::optional<QString>>("access");
    QTest::addColumn<std::optional<QString>>("refresh");
    QTest::addColumn<std::optional<QString>>("device");
    const std::optional<QString> none;
    // Values are trimmed, and a value that is empty after trimming counts as absent.
    QTest::newRow("blanks trimmed, empty is absent")
        << QByteArray(R"({"accessToken":" \t a \n","refreshToken":""})") << std::optional(QStringLiteral("a")) << none
        << none;
    // Keys other than the three known ones are ignored.
    QTest::newRow("all three, others ignored")
        << QByteArray(R"({"accessToken":"x","refreshToken":"y","deviceID":"D","extra":1})")
        << std::optional(QStringLiteral("x")) << std::optional(QStringLiteral("y")) << std::optional(QStringLiteral("D"));
    QTest::newRow("device only") << QByteArray(R"({"deviceID":"D"})") << none << none << std::optional(QStringLiteral("D"));
    // One field of the wrong type makes the whole item undecodable, so even the valid deviceID is
    // lost.
    QTest::newRow("wrong type is undecodable") << QByteArray(R"({"accessToken":5,"deviceID":"D"})") << none << none << none;
    QTest::newRow("not JSON") << QByteArray("token") << none << none << none;
}

void TestLocalAuthState::loadNormalisesTheStoredState()
{
    QFETCH(QByteArray, stored);
    QFETCH(std::optional<QString>, access);
    QFETCH(std::optional<QString>, refresh);
    QFETCH(std::optional<QString>, device);
    storeState(*m_backend, stored);
    loadState();
    QCOMPARE(LocalAuthStore::accessToken(), access);
    QCOMPARE(LocalAuthStore::refreshToken(), refresh);
    QCOMPARE(LocalAuthStore::cachedState()->deviceID, device);
}

void TestLocalAuthState::saveStoresCompactJsonAndDeletesAnEmptyState()
{
    // The save trims each field and drops the blank refresh token. It adds the origin, which here
    // is the built-in service because no address is configured.
    QVERIFY(syncWait(LocalAuthStore::save({QStringLiteral(" x "), QStringLiteral("\n"), QStringLiteral("D")})));
    const std::optional<QByteArray> item = m_backend->item(LocalAuthStore::keychainService, LocalAuthStore::keychainAccount);
    QVERIFY(item);
    QCOMPARE(QJsonDocument::fromJson(*item).object(),
             QJsonObject({{QStringLiteral("accessToken"), QStringLiteral("x")}, {QStringLiteral("deviceID"), QStringLiteral("D")},
                          {QStringLiteral("origin"), kBuiltInOrigin}}));
    // Compact JSON holds no spaces, and the space-padded token was trimmed, so no space is left at
    // all.
    QVERIFY(!item->contains(' '));
    QCOMPARE(LocalAuthStore::accessToken(), QStringLiteral("x"));

    // Every field is blank after trimming, so saving removes the item instead of storing an empty
    // object.
    QVERIFY(syncWait(LocalAuthStore::save({QStringLiteral(" "), QString(), QStringLiteral("\t")})));
    QVERIFY(!m_backend->item(LocalAuthStore::keychainService, LocalAuthStore::keychainAccount));
    QVERIFY(!LocalAuthStore::accessToken());
}

void TestLocalAuthState::loadsOnceUntilReset()
{
    // Sessions already bound to their service: an unbound one would be bound by a write of the
    // store's own, which could land over the state this test stores behind its back.
    storeState(*m_backend, boundSession("a"));
    // The first load reads the store once and caches what it finds.
    loadState();
    QCOMPARE(LocalAuthStore::accessToken(), QStringLiteral("a"));
    storeState(*m_backend, boundSession("b"));
    // Even with the keychain cache cleared, a second load uses the store's own cached state and
    // does not read the backend again.
    keychainClearCache();
    loadState();
    QCOMPARE(LocalAuthStore::accessToken(), QStringLiteral("a"));
    QCOMPARE(m_backend->calls(Operation::find), 1);

    // Only a reset empties the cache, so the next load reads the new item.
    LocalAuthStore::resetCachedState();
    QVERIFY(!LocalAuthStore::accessToken());
    loadState();
    QCOMPARE(LocalAuthStore::accessToken(), QStringLiteral("b"));
    QCOMPARE(m_backend->calls(Operation::find), 2);
}

void TestLocalAuthState::baseURL_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QString>("expected");
    // Any value that fails the rules falls back to the built-in address.
    const QString fallback = LocalAuthStore::defaultBaseURL;
    QTest::newRow("absent") << QVariant() << fallback;
    QTest::newRow("other scheme") << QVariant(QStringLiteral("ftp://example.com/")) << fallback;
    // A URL with no authority is rejected even when its scheme is https.
    QTest::newRow("https without authority") << QVariant(QStringLiteral("https:api/v1")) << fallback;
    QTest::newRow("blanks") << QVariant(QStringLiteral(" \n\t ")) << fallback;
    QTest::newRow("not a string") << QVariant(42) << fallback;
    // Plain http is accepted only for loopback hosts, and surrounding blanks are trimmed. The path
    // and the case of the value are kept.
    QTest::newRow("loopback http with port, trimmed")
        << QVariant(QStringLiteral("  http://127.0.0.1:8080 \n")) << QStringLiteral("http://127.0.0.1:8080");
    QTest::newRow("localhost http") << QVariant(QStringLiteral("http://LOCALHOST:3000/api")) << QStringLiteral("http://LOCALHOST:3000/api");
    QTest::newRow("IPv6 loopback http") << QVariant(QStringLiteral("http://[::1]:9/")) << QStringLiteral("http://[::1]:9/");
    // Any address in 127/8 counts as loopback.
    QTest::newRow("anywhere in 127/8") << QVariant(QStringLiteral("http://127.8.9.10/")) << QStringLiteral("http://127.8.9.10/");
    QTest::newRow("https anywhere, any case") << QVariant(QStringLiteral("HTTPS://chat.example.com/api"))
                                              << QStringLiteral("HTTPS://chat.example.com/api");
    // Passwords and tokens would cross the network in the clear.
    QTest::newRow("plain http elsewhere") << QVariant(QStringLiteral("http://chat.example.com/")) << fallback;
    QTest::newRow("plain http to a private address") << QVariant(QStringLiteral("http://192.168.1.2/")) << fallback;
    // Only the host name localhost itself counts; a longer name that starts with it does not.
    QTest::newRow("localhost lookalike") << QVariant(QStringLiteral("http://localhost.example.com/")) << fallback;
}

void TestLocalAuthState::baseURL()
{
    QFETCH(QVariant, stored);
    QFETCH(QString, expected);
    if (stored.isValid())
        UserDefaults::setValue(LocalAuthStore::baseURLKey, stored);
    QCOMPARE(LocalAuthStore::baseURL(), expected);
}

void TestLocalAuthState::firstLaunchGuestRule()
{
    loadState();
    // A clean account on first launch offers the initial guest session.
    QVERIFY(LocalAuthStore::isInitialGuestSessionAvailable());
    syncWait(LocalAuthStore::logout());
    // Logging out turns the offer off.
    QVERIFY(!LocalAuthStore::isInitialGuestSessionAvailable());

    UserDefaults::clearAll();
    LocalAuthStore::storeGuestIdentifier(QStringLiteral("G"));
    // A stored guest identifier alone means a guest has been here before, so no offer.
    QVERIFY(!LocalAuthStore::isInitialGuestSessionAvailable());
    // The flag, once written, decides alone.
    UserDefaults::setValue(LocalAuthStore::initialGuestSessionAvailableKey, true);
    QVERIFY(LocalAuthStore::isInitialGuestSessionAvailable());

    UserDefaults::clearAll();
    LocalAuthStore::resetCachedState();
    storeState(*m_backend, R"({"deviceID":"D"})");
    keychainClearCache();
    loadState();
    // A stored device identifier alone also rules the offer out once the state is loaded.
    QVERIFY(!LocalAuthStore::isInitialGuestSessionAvailable());
}

void TestLocalAuthState::guestIdentifier()
{
    // With no identifier stored, each call makes a new upper-case UUID and does not store it.
    const QString first = LocalAuthStore::guestIdentifier();
    const QString second = LocalAuthStore::guestIdentifier();
    QVERIFY(first != second);
    QVERIFY(!QUuid::fromString(first).isNull());
    QCOMPARE(first, first.toUpper());
    QVERIFY(!UserDefaults::contains(LocalAuthStore::guestIdentifierKey));

    // The stored value is trimmed, and a value that is blank after trimming is not stored at all.
    LocalAuthStore::storeGuestIdentifier(QStringLiteral("  \n"));
    QVERIFY(!UserDefaults::contains(LocalAuthStore::guestIdentifierKey));
    LocalAuthStore::storeGuestIdentifier(QStringLiteral(" guest-7 "));
    QCOMPARE(setting(LocalAuthStore::guestIdentifierKey), QVariant(QStringLiteral("guest-7")));
    QCOMPARE(LocalAuthStore::guestIdentifier(), QStringLiteral("guest-7"));
}

void TestLocalAuthState::deviceIDIsCreatedOnceAndKeepsTheTokens()
{
    storeState(*m_backend, R"({"accessToken":"a","refreshToken":"r","origin":"https://api.tallowick.invalid:443"})");
    // The first call makes a UUID and stores it beside the tokens already in the item.
    const QString device = syncWait(LocalAuthStore::deviceID());
    QVERIFY(!QUuid::fromString(device).isNull());
    QCOMPARE(storedState(*m_backend),
             QJsonObject({{QStringLiteral("accessToken"), QStringLiteral("a")},
                          {QStringLiteral("refreshToken"), QStringLiteral("r")},
                          {QStringLiteral("deviceID"), device}, {QStringLiteral("origin"), kBuiltInOrigin}}));
    QCOMPARE(syncWait(LocalAuthStore::deviceID()), device);
    // The second call returns the same identifier without writing: one write in all.
    QCOMPARE(m_backend->calls(Operation::update) + m_backend->calls(Operation::add), 1);
}

void TestLocalAuthState::saveTokensWithAndWithoutIdentity()
{
    storeState(*m_backend, R"({"deviceID":"D"})");
    // Saving with an identity and the guest flag sets both settings and turns off the
    // initial-guest offer.
    QVERIFY(syncWait(LocalAuthStore::saveTokens(QStringLiteral("a1"), QStringLiteral("r1"), QStringLiteral("Guest"), true)));
    QCOMPARE(setting(LocalAuthStore::identityKey), QVariant(QStringLiteral("Guest")));
    QCOMPARE(setting(LocalAuthStore::isGuestKey), QVariant(true));
    QCOMPARE(setting(LocalAuthStore::initialGuestSessionAvailableKey), QVariant(false));

    // As after a token refresh: identity and guest flag stay, the device identifier too.
    QVERIFY(syncWait(LocalAuthStore::saveTokens(QStringLiteral("a2"), QStringLiteral("r2"))));
    QCOMPARE(setting(LocalAuthStore::identityKey), QVariant(QStringLiteral("Guest")));
    QCOMPARE(setting(LocalAuthStore::isGuestKey), QVariant(true));
    QCOMPARE(storedState(*m_backend),
             QJsonObject({{QStringLiteral("accessToken"), QStringLiteral("a2")},
                          {QStringLiteral("refreshToken"), QStringLiteral("r2")},
                          {QStringLiteral("deviceID"), QStringLiteral("D")}, {QStringLiteral("origin"), kBuiltInOrigin}}));
}

void TestLocalAuthState::sessionBelongsToTheServiceThatIssuedIt()
{
    // A session stored before sessions were bound: it belongs to the service configured when it
    // is read again, and is stored with that service at once.
    UserDefaults::setValue(LocalAuthStore::baseURLKey, QStringLiteral("http://127.0.0.1:8001/api/"));
    storeState(*m_backend, R"({"accessToken":"a","refreshToken":"r","deviceID":"D"})");
    loadState();
    QCOMPARE(LocalAuthStore::accessToken(), QStringLiteral("a"));
    // The binding is written after the load returns, hence the QTRY. The origin is scheme, host
    // and port, without the path.
    QTRY_COMPARE(storedState(*m_backend).value(QStringLiteral("origin")).toString(), QStringLiteral("http://127.0.0.1:8001"));

    // Another service, or another port of the same host: signed out there, nothing changes.
    for (const QString &other : {QStringLiteral("http://127.0.0.1:8002/api/"), QStringLiteral("http://localhost:8001/api/"),
                                 QStringLiteral("https://127.0.0.1:8001/api/")}) {
        UserDefaults::setValue(LocalAuthStore::baseURLKey, other);
        QVERIFY2(!LocalAuthStore::accessToken(), qPrintable(other));
        QVERIFY2(!LocalAuthStore::refreshToken(), qPrintable(other));
        // The device identifier does not depend on the service and is still returned.
        QCOMPARE(syncWait(LocalAuthStore::deviceID()), QStringLiteral("D"));
    }
    // Back at the service that issued it, on another path: signed in again.
    UserDefaults::setValue(LocalAuthStore::baseURLKey, QStringLiteral("http://127.0.0.1:8001/other/"));
    // The path does not matter for the origin, so the session is visible again.
    QCOMPARE(LocalAuthStore::refreshToken(), QStringLiteral("r"));

    // A pair saved for a service is bound to it, whatever is configured.
    QVERIFY(syncWait(LocalAuthStore::saveTokens(QStringLiteral("b"), QStringLiteral("rb"), std::nullopt, std::nullopt, {},
                                       QStringLiteral("http://127.0.0.1:8002"))));
    QVERIFY(!LocalAuthStore::accessToken());
    UserDefaults::setValue(LocalAuthStore::baseURLKey, QStringLiteral("http://127.0.0.1:8002/api/"));
    QCOMPARE(LocalAuthStore::accessToken(), QStringLiteral("b"));
    // Saving a new pair keeps the device identifier.
    QCOMPARE(LocalAuthStore::cachedState()->deviceID, QStringLiteral("D"));
}

void TestLocalAuthState::logout_data()
{
    QTest::addColumn<bool>("guest");
    QTest::newRow("guest") << true;
    QTest::newRow("account") << false;
}

void TestLocalAuthState::logout()
{
    QFETCH(bool, guest);
    // The device identifier is stored first, to check that logout keeps it.
    storeState(*m_backend, R"({"deviceID":"D"})");
    LocalAuthStore::storeGuestIdentifier(QStringLiteral("G"));
    QVERIFY(syncWait(LocalAuthStore::saveTokens(QStringLiteral("a"), QStringLiteral("r"), QStringLiteral("who"), guest)));

    syncWait(LocalAuthStore::logout());
    QVERIFY(!LocalAuthStore::accessToken());
    QVERIFY(!LocalAuthStore::refreshToken());
    // Logout removes the tokens but rewrites the item with the device identifier.
    QCOMPARE(storedState(*m_backend), QJsonObject({{QStringLiteral("deviceID"), QStringLiteral("D")}}));
    // The guest identifier is dropped only when a guest session logs out.
    QCOMPARE(UserDefaults::contains(LocalAuthStore::guestIdentifierKey), !guest);
    QCOMPARE(setting(LocalAuthStore::isGuestKey), QVariant(false));
    QCOMPARE(setting(LocalAuthStore::initialGuestSessionAvailableKey), QVariant(false));
    // Logout clears the identity and sets both the guest flag and the initial-guest offer to
    // false.
    QVERIFY(!UserDefaults::contains(LocalAuthStore::identityKey));

    // Nothing left at all: the item goes.
    LocalAuthStore::resetCachedState();
    // With no device identifier, logout has nothing to keep, so it deletes the item.
    storeState(*m_backend, R"({"accessToken":"a"})");
    keychainClearCache();
    syncWait(LocalAuthStore::logout());
    QVERIFY(!m_backend->item(LocalAuthStore::keychainService, LocalAuthStore::keychainAccount));
}

// A read that failed must not pass for an empty store: a save would then replace the real tokens.
void TestLocalAuthState::failedReadLoadsNothingAndRefusesSaves()
{
    const QByteArray real = R"({"accessToken":"a","refreshToken":"r","deviceID":"D"})";
    storeState(*m_backend, real);
    {
        // Captures the warnings logged in this block, to check afterwards that only the expected
        // kinds were logged.
        const LogLines log;
        m_backend->locked = true;
        // A refused read throws KeychainError and leaves the cache empty instead of filling it
        // with an empty state.
        QVERIFY_THROWS_EXCEPTION(KeychainError, loadState());
        QVERIFY(!LocalAuthStore::cachedState());
        QVERIFY(!LocalAuthStore::accessToken());
        // The token save is refused, and none of the settings it would write are written.
        QVERIFY(!syncWait(LocalAuthStore::saveTokens(QStringLiteral("new"), QStringLiteral("new-r"), QStringLiteral("me"), false)));
        QVERIFY(!UserDefaults::contains(LocalAuthStore::initialGuestSessionAvailableKey));
        QVERIFY(!UserDefaults::contains(LocalAuthStore::identityKey));
        QVERIFY(!UserDefaults::contains(LocalAuthStore::isGuestKey));
        // Saving an empty state is refused as well; otherwise it would delete the real item.
        QVERIFY(!syncWait(LocalAuthStore::save({})));
        try {
            syncWait(LocalAuthStore::deviceID());
            QFAIL("a device identifier was made without a readable store");
        } catch (const LocalAuthStore::AuthError &error) {
            QCOMPARE(error.text(), kKeychainText);
        }
        // Logout does not throw here; it only logs that it could not read the stored session.
        syncWait(LocalAuthStore::logout());
        QVERIFY(!log.lines.isEmpty());
        // Every captured line is either the refused read or logout's notice.
        for (const QString &line : log.lines)
            QVERIFY2(line.startsWith(QStringLiteral("tallowick: Keychain access denied during SecItemCopyMatching"))
                         || line.startsWith(QStringLiteral("tallowick: Logout could not read")),
                     qPrintable(line));
    }
    QCOMPARE(m_backend->item(LocalAuthStore::keychainService, LocalAuthStore::keychainAccount), std::optional(real));
    // The backend saw no update, add or delete, so the real item is untouched.
    QCOMPARE(m_backend->calls(Operation::update) + m_backend->calls(Operation::add) + m_backend->calls(Operation::remove), 0);

    // Once the store answers, the real state is there.
    m_backend->locked = false;
    loadState();
    QCOMPARE(LocalAuthStore::accessToken(), QStringLiteral("a"));
    QCOMPARE(LocalAuthStore::cachedState()->deviceID, QStringLiteral("D"));
}

// The three store calls that write the item, used as rows below.
enum class StateWrite { saveTokens, logout, deviceID };

void TestLocalAuthState::firstReadFailingKeepsTheDeviceIdentifier_data()
{
    // The row is stored as int and cast back to StateWrite in the test.
    QTest::addColumn<int>("write");
    QTest::newRow("saveTokens") << int(StateWrite::saveTokens);
    QTest::newRow("logout") << int(StateWrite::logout);
    QTest::newRow("deviceID") << int(StateWrite::deviceID);
}

// The store refuses one read and answers the next: the write that follows the refused read must
// not start from an empty state while the store still holds the real one.
void TestLocalAuthState::firstReadFailingKeepsTheDeviceIdentifier()
{
    QFETCH(int, write);
    storeState(*m_backend, R"({"accessToken":"a","refreshToken":"r","deviceID":"D"})");
    // Only the next find is refused; the find after it reads the real item.
    m_backend->script(Operation::find, kDenied);
    expectKeychainWarning("SecItemCopyMatching");
    switch (StateWrite(write)) {
    case StateWrite::saveTokens:
        QVERIFY(!syncWait(LocalAuthStore::saveTokens(QStringLiteral("new"), QStringLiteral("new-r"))));
        break;
    case StateWrite::logout:
        QTest::ignoreMessage(QtWarningMsg, "tallowick: Logout could not read the stored session; the stored item is kept.");
        syncWait(LocalAuthStore::logout());
        break;
    case StateWrite::deviceID:
        QVERIFY_THROWS_EXCEPTION(LocalAuthStore::AuthError, syncWait(LocalAuthStore::deviceID()));
        break;
    }
    // Whichever write met the refused read, the stored device identifier is still there.
    QCOMPARE(storedState(*m_backend).value(QStringLiteral("deviceID")), QJsonValue(QStringLiteral("D")));
    // The identifier is then read from the store rather than created anew.
    QCOMPARE(syncWait(LocalAuthStore::deviceID()), QStringLiteral("D"));

    // Once read, every write keeps the identifier.
    QVERIFY(syncWait(LocalAuthStore::saveTokens(QStringLiteral("new"), QStringLiteral("new-r"))));
    syncWait(LocalAuthStore::logout());
    QCOMPARE(storedState(*m_backend), QJsonObject({{QStringLiteral("deviceID"), QStringLiteral("D")}}));
}

void TestLocalAuthState::failedTokenSaveChangesNoSetting()
{
    storeState(*m_backend, R"({"accessToken":"old","refreshToken":"old-r","deviceID":"D","origin":"https://api.tallowick.invalid:443"})");
    loadState();
    QCOMPARE(LocalAuthStore::accessToken(), QStringLiteral("old"));
    // The update that would store the new pair is refused.
    m_backend->script(Operation::update, kDenied);
    expectKeychainWarning("SecItemUpdate");
    QVERIFY(!syncWait(LocalAuthStore::saveTokens(QStringLiteral("new"), QStringLiteral("new-r"), QStringLiteral("me"), true)));
    // The cached token stays the old one, and no setting is written.
    QCOMPARE(LocalAuthStore::accessToken(), QStringLiteral("old"));
    QVERIFY(!UserDefaults::contains(LocalAuthStore::initialGuestSessionAvailableKey));
    QVERIFY(!UserDefaults::contains(LocalAuthStore::identityKey));
    QVERIFY(!UserDefaults::contains(LocalAuthStore::isGuestKey));
}

void TestLocalAuthState::deviceIDThatCannotBeStoredFails()
{
    // The write of the new identifier is refused.
    m_backend->script(Operation::update, kDenied);
    expectKeychainWarning("SecItemUpdate");
    try {
        syncWait(LocalAuthStore::deviceID());
        QFAIL("no error");
    } catch (const LocalAuthStore::AuthError &error) {
        // The refused write ends as a requestFailed AuthError with the keychain text, and no item
        // is left behind.
        QCOMPARE(error.kind(), LocalAuthStore::AuthError::Kind::requestFailed);
        QCOMPARE(error.text(), kKeychainText);
    }
    QVERIFY(!m_backend->item(LocalAuthStore::keychainService, LocalAuthStore::keychainAccount));
}

void TestLocalAuthState::logoutForgetsTokensWhenTheItemCannotBeDeleted_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<int>("operation");
    // In this row logout would rewrite the item to keep D, so the refused operation is the update.
    QTest::newRow("device identifier kept: update fails")
        << QByteArray(R"({"accessToken":"a","refreshToken":"r","deviceID":"D","origin":"https://api.tallowick.invalid:443"})")
        << int(Operation::update);
    // In this row nothing would be kept, so logout would delete the item and the refused operation
    // is the delete.
    QTest::newRow("nothing kept: delete fails")
        << QByteArray(R"({"accessToken":"a","refreshToken":"r","origin":"https://api.tallowick.invalid:443"})")
        << int(Operation::remove);
}

void TestLocalAuthState::logoutForgetsTokensWhenTheItemCannotBeDeleted()
{
    QFETCH(QByteArray, stored);
    QFETCH(int, operation);
    storeState(*m_backend, stored);
    loadState();
    QVERIFY(LocalAuthStore::accessToken());
    m_backend->script(Operation(operation), kDenied);
    expectKeychainWarning(operation == int(Operation::update) ? "SecItemUpdate" : "SecItemDelete");
    QTest::ignoreMessage(QtWarningMsg, "tallowick: Logout could not delete the stored session; the tokens are "
                                       "forgotten in memory only.");
    syncWait(LocalAuthStore::logout());
    // The tokens are forgotten in memory and the initial-guest offer is turned off, even though
    // the backend kept the item byte for byte.
    QVERIFY(!LocalAuthStore::accessToken());
    QVERIFY(!LocalAuthStore::refreshToken());
    QCOMPARE(setting(LocalAuthStore::initialGuestSessionAvailableKey), QVariant(false));
    QCOMPARE(m_backend->item(LocalAuthStore::keychainService, LocalAuthStore::keychainAccount), std::optional(stored));
}

// A write the store does not answer runs beside the loop; a logout made meanwhile signs out at
// once, and the session of the write before it does not come back when the store answers.
void TestLocalAuthState::storeThatDoesNotAnswerHoldsUpNeitherLoopNorLogout()
{
    storeState(*m_backend, R"({"deviceID":"D"})");
    loadState();
    // This backend blocks both finds and writes until it is released.
    const auto stuck = std::make_shared<BlockingSecretBackend>(BlockingSecretBackend::Blocks::findsAndWrites);
    setKeychainBackend(stuck);

    // The token save blocks inside the store.
    QCoro::Task<bool> saving = LocalAuthStore::saveTokens(QStringLiteral("a"), QStringLiteral("r"), QStringLiteral("me"), false);
    QTRY_VERIFY(stuck->isBlocking());
    // Nothing from the blocked save is visible yet: no token and no identity.
    QVERIFY(!LocalAuthStore::accessToken());
    QVERIFY(!UserDefaults::contains(LocalAuthStore::identityKey));

    // A logout started while the save is blocked takes effect at once, before the store answers.
    QCoro::Task<> loggingOut = LocalAuthStore::logout();
    QVERIFY(!LocalAuthStore::accessToken());
    QCOMPARE(setting(LocalAuthStore::initialGuestSessionAvailableKey), QVariant(false));

    stuck->release();
    // Once released, the save reports failure, and its pair and identity do not come back.
    QVERIFY(!syncWait(std::move(saving)));
    syncWait(std::move(loggingOut));
    QVERIFY(!LocalAuthStore::accessToken());
    QVERIFY(!UserDefaults::contains(LocalAuthStore::identityKey));
    // After both calls the stuck backend holds only the device identifier.
    QCOMPARE(storedState(*stuck), QJsonObject({{QStringLiteral("deviceID"), QStringLiteral("D")}}));
}

QTEST_GUILESS_MAIN(TestLocalAuthState)
#include "tst_localauthstate.moc"
