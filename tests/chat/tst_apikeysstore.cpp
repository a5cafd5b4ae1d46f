/*
 * Tests the provider key store against an in-memory secret backend that init installs fresh for
 * every case. Keys come from two sources: vendor environment variables act as defaults, and one
 * JSON item under a fixed service and account holds a member per vendor. The helpers load through
 * waitUntilLoaded and save through setKey, each awaited with syncWait; cases that expect a failure
 * await through failureOf instead. The cases check which source wins, how a save merges members or
 * removes the item, how masked menu descriptions are cut, and how malformed items are decoded.
 * They also check that a failed or stalled read, or a failed write, leaves the stored item and the
 * cached keys as they were.
 */
#include "chat/APIKeysStore.h"
#include "chat/Keychain.h"
#include "support/BlockingSecretBackend.h"
#include "support/MemorySecretBackend.h"
#include "support/SyncWait.h"
#include "platform/CancelToken.h"
#include "platform/NotificationCenter.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace tallowick;
using namespace tallowick::test;
using Field = APIKeysStore::Field;
using Operation = MemorySecretBackend::Operation;

namespace {

// The item's service and account; environmentKeyIsUsedAndNotWritten checks that the store exposes
// these same two values, so every raw read and write in the cases targets the store's own item.
const QString service = QStringLiteral("com.tallowick.app.apiKeys");
const QString account = QStringLiteral("providerKeys.v1");
// Five U+2022 bullets. Every masked description starts with them, followed by at most the last six
// user-perceived characters of the key.
const QString bullets = QString(5, QChar(0x2022));
// Every variable a case may set. init unsets all of them, so a key exported in the shell or set by
// an earlier case never becomes a default.
const char *const variables[] = {"OPENAI_API_KEY", "ANTHROPIC_API_KEY", "GEMINI_API_KEY", "GOOGLE_API_KEY",
                                 "LLAMA_API_KEY"};

QString orNone(const std::optional<QString> &key)
{
    return key.value_or(QStringLiteral("<none>"));
}

// Maps a Field to its accessor. The switch has no default, so the trailing nullopt is what a value
// outside the four enumerators returns.
std::optional<QString> effectiveKey(APIKeysStore &store, Field field)
{
    switch (field) {
    case Field::openAI: return store.openAIKey();
    case Field::anthropic: return store.anthropicKey();
    case Field::gemini: return store.geminiKey();
    case Field::llama: return store.llamaKey();
    }
    return std::nullopt;
}

// Reads the stored keys as the application does at start-up, and waits until they are loaded.
void load(APIKeysStore &store)
{
    // waitUntilLoaded starts the read itself when none is running:
    // unreadableStoreFailsWithItsReason reaches the backend without calling startLoading.
    syncWait(APIKeysStore::waitUntilLoaded(&store));
}

void save(APIKeysStore &store, Field field, const std::optional<QString> &value)
{
    // A nullopt value clears that vendor's stored member. Failures are not checked here, so cases
    // that expect a refused or failed save call setKey through failureOf.
    syncWait(APIKeysStore::setKey(&store, field, value));
}

} // namespace

// Each private slot is one case; QtTest runs init before each of them.
class TestAPIKeysStore : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void eachVendorHasItsMemberVariableAndMenuEntry_data();
    void eachVendorHasItsMemberVariableAndMenuEntry();
    void environmentKeyIsUsedAndNotWritten();
    void savingStoresEnvironmentDefaultsToo();
    void geminiDefault_data();
    void geminiDefault();
    void clearingTheOnlyKeyDeletesTheItem();
    void clearedStoredKeyFallsBackToEnvironment();
    void maskedDescription_data();
    void maskedDescription();
    void storedItemDecoding_data();
    void storedItemDecoding();
    void hydratesOncePerProcess();
    void failedReadRefusesToSaveUntilAReadSucceeds();
    void failedSaveChangesNothing();
    void silentStoreHoldsUpOnlyTheWaiters();
    void unreadableStoreFailsWithItsReason();

private:
    QJsonObject storedObject() const;
    // The backend init installs; storedObject and the raw item checks read it.
    // silentStoreHoldsUpOnlyTheWaiters installs a blocking backend of its own, for that case only.
    std::shared_ptr<MemorySecretBackend> m_backend;
};

void TestAPIKeysStore::init()
{
    // Runs before any case creates its store, so only the variables a case sets itself are visible
    // to that store.
    for (const char *name : variables)
        qunsetenv(name);
    m_backend = std::make_shared<MemorySecretBackend>();
    setKeychainBackend(m_backend);
    // Any warning not announced with QTest::ignoreMessage fails the case. The failure cases
    // therefore name their exact log line, which also proves that no key text is logged.
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
}

QJsonObject TestAPIKeysStore::storedObject() const
{
    const std::optional<QByteArray> item = m_backend->item(service, account);
    // A missing item yields an empty object, as does an item that is not a JSON object.
    return item ? QJsonDocument::fromJson(*item).object() : QJsonObject();
}

void TestAPIKeysStore::eachVendorHasItsMemberVariableAndMenuEntry_data()
{
    QTest::addColumn<int>("field");
    QTest::addColumn<QString>("member");
    QTest::addColumn<QByteArray>("variable");
    QTest::addColumn<QString>("providerID");
    // Field is carried as an int column and cast back with Field(field) in the case.
    QTest::newRow("OpenAI") << int(Field::openAI) << "openAI" << QByteArray("OPENAI_API_KEY") << "openai";
    QTest::newRow("Anthropic") << int(Field::anthropic) << "anthropic" << QByteArray("ANTHROPIC_API_KEY") << "anthropic";
    QTest::newRow("Gemini") << int(Field::gemini) << "gemini" << QByteArray("GEMINI_API_KEY") << "gemini";
    // GOOGLE_API_KEY also feeds the gemini field, under the same member and menu entry as
    // GEMINI_API_KEY.
    QTest::newRow("Gemini from Google") << int(Field::gemini) << "gemini" << QByteArray("GOOGLE_API_KEY") << "gemini";
    QTest::newRow("Llama") << int(Field::llama) << "llama" << QByteArray("LLAMA_API_KEY") << "llama";
}

// The vendor's variable is its default and no other vendor's; a saved key lands in its own member
// and is described under its own menu entry.
void TestAPIKeysStore::eachVendorHasItsMemberVariableAndMenuEntry()
{
    QFETCH(int, field);
    QFETCH(QString, member);
    QFETCH(QByteArray, variable);
    QFETCH(QString, providerID);
    qputenv(variable.constData(), "from-the-environment");
    APIKeysStore store;
    // Only one variable is set, so this loop checks that no other field picks it up as a default.
    for (const Field other : {Field::openAI, Field::anthropic, Field::gemini, Field::llama})
        QCOMPARE(orNone(effectiveKey(store, other)),
                 other == Field(field) ? QStringLiteral("from-the-environment") : QStringLiteral("<none>"));

    save(store, Field(field), QStringLiteral("saved-key"));
    // The saved key replaces the environment default of the same field, so the item holds just
    // this one member.
    QCOMPARE(storedObject(), (QJsonObject{{member, QStringLiteral("saved-key")}}));
    QCOMPARE(effectiveKey(store, Field(field)), QStringLiteral("saved-key"));
    // "saved-key" has nine characters, so only its last six, "ed-key", follow the bullets.
    QCOMPARE(store.maskedKeyDescription(providerID), bullets + QStringLiteral("ed-key"));
}

void TestAPIKeysStore::environmentKeyIsUsedAndNotWritten()
{
    // Blanks around the value, here a space, a tab and a line break, are trimmed: the key reads as
    // "abc".
    qputenv("OPENAI_API_KEY", " \tabc \n");
    APIKeysStore store;
    load(store);
    QCOMPARE(store.keychainService, service);
    QCOMPARE(store.keychainAccount, account);
    QCOMPARE(store.openAIKey(), QStringLiteral("abc"));
    // A key of six or fewer characters is shown whole after the bullets.
    QCOMPARE(store.maskedKeyDescription(QStringLiteral("openai")), bullets + QStringLiteral("abc"));
    QCOMPARE(store.maskedKeyDescription(QStringLiteral("anthropic")), QStringLiteral("Not set"));
    QVERIFY(!store.anthropicKey());
    // Environment defaults alone never create the item: no add and no update reach the backend.
    QVERIFY(!m_backend->item(service, account));
    QCOMPARE(m_backend->calls(Operation::update) + m_backend->calls(Operation::add), 0);
}

void TestAPIKeysStore::savingStoresEnvironmentDefaultsToo()
{
    qputenv("OPENAI_API_KEY", "env-openai\n");
    APIKeysStore store;
    int posted = 0;
    QObject observer;
    NotificationCenter::instance().observe(APIKeysStore::didChange, nullptr, &observer, [&] { ++posted; });

    // Saving one vendor also writes the other vendors' environment defaults into the item. Both
    // values are trimmed, as the stored object shows.
    save(store, Field::gemini, QStringLiteral("  gem-key\n"));
    const QByteArray text = *m_backend->item(service, account);
    // The raw bytes hold no space and no line break, so both the keys and the JSON text are
    // written without blanks.
    QVERIFY(!text.contains(' ') && !text.contains('\n'));
    QCOMPARE(storedObject(),
             (QJsonObject{{QStringLiteral("openAI"), QStringLiteral("env-openai")},
                          {QStringLiteral("gemini"), QStringLiteral("gem-key")}}));
    QCOMPARE(store.geminiKey(), QStringLiteral("gem-key"));
    QCOMPARE(store.maskedKeyDescription(QStringLiteral("gemini")), bullets + QStringLiteral("em-key"));
    // The menu that saved the key announces it; the store itself never does.
    QCOMPARE(APIKeysStore::didChange, QStringLiteral("APIKeysStore.didChange"));
    // Observes with a null sender, so a post from any sender would be counted here.
    QCOMPARE(posted, 0);
}

void TestAPIKeysStore::geminiDefault_data()
{
    QTest::addColumn<bool>("geminiSet");
    QTest::addColumn<QByteArray>("gemini");
    QTest::addColumn<QByteArray>("google");
    QTest::addColumn<QString>("expected");
    // An empty GEMINI_API_KEY still counts as set and blocks GOOGLE_API_KEY; the Google value is
    // used only when the Gemini variable is absent, and when both are set the Gemini one wins.
    QTest::newRow("gemini present but empty") << true << QByteArray() << QByteArray("goo") << QStringLiteral("<none>");
    QTest::newRow("gemini absent") << false << QByteArray() << QByteArray("goo") << QStringLiteral("goo");
    QTest::newRow("both") << true << QByteArray("gem") << QByteArray("goo") << QStringLiteral("gem");
}

void TestAPIKeysStore::geminiDefault()
{
    QFETCH(bool, geminiSet);
    QFETCH(QByteArray, gemini);
    QFETCH(QByteArray, google);
    QFETCH(QString, expected);
    if (geminiSet)
        qputenv("GEMINI_API_KEY", gemini);
    qputenv("GOOGLE_API_KEY", google);
    APIKeysStore store;
    QCOMPARE(orNone(store.geminiKey()), expected);
}

void TestAPIKeysStore::clearingTheOnlyKeyDeletesTheItem()
{
    m_backend->setItem(service, account, R"({"openAI":"sk-only"})");
    APIKeysStore store;
    load(store);
    QCOMPARE(store.openAIKey(), QStringLiteral("sk-only"));
    // A value of only blanks counts as clearing. With no member left, the item is removed rather
    // than written as an empty object.
    save(store, Field::openAI, QStringLiteral(" \n "));
    QVERIFY(!m_backend->item(service, account));
    QCOMPARE(m_backend->calls(Operation::remove), 1);
    QVERIFY(!store.openAIKey());
    QCOMPARE(store.maskedKeyDescription(QStringLiteral("openai")), QStringLiteral("Not set"));
}

void TestAPIKeysStore::clearedStoredKeyFallsBackToEnvironment()
{
    qputenv("OPENAI_API_KEY", "env-key");
    m_backend->setItem(service, account, R"({"openAI":"stored-key","llama":"ll"})");
    APIKeysStore store;
    load(store);
    QCOMPARE(store.openAIKey(), QStringLiteral("stored-key"));
    // nullopt removes only the openAI member; the llama member stays in the item.
    save(store, Field::openAI, std::nullopt);
    QCOMPARE(storedObject(), (QJsonObject{{QStringLiteral("llama"), QStringLiteral("ll")}}));
    // The description reads "Not set" even though openAIKey now falls back to the environment
    // default on the next line.
    QCOMPARE(store.maskedKeyDescription(QStringLiteral("openai")), QStringLiteral("Not set"));
    QCOMPARE(store.openAIKey(), QStringLiteral("env-key"));
}

void TestAPIKeysStore::maskedDescription_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("description");
    QTest::newRow("short") << QStringLiteral("abcd") << bullets + QStringLiteral("abcd");
    QTest::newRow("six") << QStringLiteral("abcdef") << bullets + QStringLiteral("abcdef");
    // "sk-proj-1234567890" is longer than six characters, so only "567890" is kept.
    QTest::newRow("long") << QStringLiteral("sk-proj-1234567890") << bullets + QStringLiteral("567890");
    // Six user-perceived characters, the last of them four UTF-16 units long.
    QTest::newRow("graphemes") << QStringLiteral("abcdefg👍🏽") << bullets + QStringLiteral("cdefg👍🏽");
}

void TestAPIKeysStore::maskedDescription()
{
    QFETCH(QString, key);
    QFETCH(QString, description);
    APIKeysStore store;
    save(store, Field::anthropic, key);
    QCOMPARE(store.maskedKeyDescription(QStringLiteral("anthropic")), description);
    // The menu's cached value is the key as saved, unmasked.
    QCOMPARE(store.menuCachedValue(QStringLiteral("anthropic")), key);
}

void TestAPIKeysStore::storedItemDecoding_data()
{
    QTest::addColumn<QByteArray>("item");
    QTest::addColumn<QStringList>("keys"); // openAI, anthropic, gemini, llama
    const QString none = QStringLiteral("<none>");
    QTest::newRow("without llama") << QByteArray(R"({"openAI":" o\n","anthropic":"a","gemini":"g"})")
                                   << QStringList{QStringLiteral("o"), QStringLiteral("a"), QStringLiteral("g"), none};
    // A null member falls back to the environment default, and an unknown member is ignored
    // without rejecting the item.
    QTest::newRow("null and unknown members") << QByteArray(R"({"openAI":null,"llama":"l","other":1})")
                                              << QStringList{QStringLiteral("env"), none, none, QStringLiteral("l")};
    // A member of only blanks counts as absent, so openAI again shows the environment value.
    QTest::newRow("blank member") << QByteArray(R"({"openAI":"  ","gemini":"g"})")
                                  << QStringList{QStringLiteral("env"), none, QStringLiteral("g"), none};
    QTest::newRow("not JSON") << QByteArray("not json") << QStringList{QStringLiteral("env"), none, none, none};
    QTest::newRow("not an object") << QByteArray(R"(["openAI"])") << QStringList{QStringLiteral("env"), none, none, none};
    // One member of the wrong type rejects the whole item, so llama's "l" is dropped as well.
    QTest::newRow("member not a string") << QByteArray(R"({"openAI":5,"llama":"l"})")
                                         << QStringList{QStringLiteral("env"), none, none, none};
}

// The environment gives an OpenAI default; a stored item that is not a payload counts as no item.
void TestAPIKeysStore::storedItemDecoding()
{
    QFETCH(QByteArray, item);
    QFETCH(QStringList, keys);
    qputenv("OPENAI_API_KEY", "env");
    m_backend->setItem(service, account, item);
    APIKeysStore store;
    load(store);
    const QStringList actual{orNone(store.openAIKey()), orNone(store.anthropicKey()), orNone(store.geminiKey()),
                             orNone(store.llamaKey())};
    QCOMPARE(actual, keys);
}

void TestAPIKeysStore::hydratesOncePerProcess()
{
    APIKeysStore store;
    load(store);
    QVERIFY(!store.llamaKey());
    // An item written behind the store's back is not seen, even once the read cache is emptied.
    m_backend->setItem(service, account, R"({"llama":"late"})");
    // Empties the keychain read cache, so a second read would see the new item.
    keychainClearCache();
    // Asking to load again does not read again: both loads together make a single find call.
    store.startLoading();
    load(store);
    QVERIFY(!store.llamaKey());
    QCOMPARE(m_backend->calls(Operation::find), 1);
}

// A read that fails is not an absent item: saving then would replace the keys that were not read.
void TestAPIKeysStore::failedReadRefusesToSaveUntilAReadSucceeds()
{
    const QByteArray stored = R"({"openAI":"sk-keep","anthropic":"ant-keep"})";
    m_backend->setItem(service, account, stored);
    // Makes the find fail with interactionNotAllowed and this text; the warning announced next is
    // the one that failure logs.
    m_backend->script(Operation::find, {SecretStatus::interactionNotAllowed, QStringLiteral("The item is locked.")});
    QTest::ignoreMessage(QtWarningMsg, "tallowick: Keychain access denied during SecItemCopyMatching for "
                                       "com.tallowick.app.apiKeys/providerKeys.v1 (The item is locked.).");
    APIKeysStore store;

    // No load came first, so the save itself triggers the read. When that read fails, the save is
    // refused with a KeychainError instead of writing the gemini member alone.
    const std::optional<KeychainError> refused =
        failureOf<KeychainError>(APIKeysStore::setKey(&store, Field::gemini, QStringLiteral("gem-new")));
    QVERIFY(refused);
    QCOMPARE(refused->text(), QStringLiteral("The secret store could not be read (The item is locked.)."));
    QCOMPARE(m_backend->item(service, account), stored);
    QCOMPARE(m_backend->calls(Operation::update) + m_backend->calls(Operation::add)
                 + m_backend->calls(Operation::remove),
             0);
    // After a failed read, the menu shows "Unavailable" rather than "Not set".
    QCOMPARE(store.maskedKeyDescription(QStringLiteral("openai")), QStringLiteral("Unavailable"));

    // The next use reads again; now the keys are there and a save keeps them.
    load(store);
    QCOMPARE(store.openAIKey(), QStringLiteral("sk-keep"));
    save(store, Field::gemini, QStringLiteral("gem-new"));
    QCOMPARE(storedObject(), (QJsonObject{{QStringLiteral("openAI"), QStringLiteral("sk-keep")},
                                          {QStringLiteral("anthropic"), QStringLiteral("ant-keep")},
                                          {QStringLiteral("gemini"), QStringLiteral("gem-new")}}));
}

void TestAPIKeysStore::failedSaveChangesNothing()
{
    m_backend->setItem(service, account, R"({"openAI":"sk-old"})");
    APIKeysStore store;
    load(store);
    QCOMPARE(store.openAIKey(), QStringLiteral("sk-old"));
    // The item already exists, so the save goes through update, as the logged SecItemUpdate shows;
    // that update is scripted to fail.
    m_backend->script(Operation::update, {SecretStatus::failed, QStringLiteral("Disk full")});
    QTest::ignoreMessage(QtWarningMsg, "tallowick: Keychain error during SecItemUpdate for "
                                       "com.tallowick.app.apiKeys/providerKeys.v1 (Disk full).");
    const std::optional<KeychainWriteError> failed =
        failureOf<KeychainWriteError>(APIKeysStore::setKey(&store, Field::openAI, QStringLiteral("sk-new")));
    QVERIFY(failed);
    QCOMPARE(failed->text(), QStringLiteral("The secret store could not be written (Disk full)."));
    // After the failed write, the cached key, the description and the stored bytes all still hold
    // the old value.
    QCOMPARE(store.openAIKey(), QStringLiteral("sk-old"));
    QCOMPARE(store.maskedKeyDescription(QStringLiteral("openai")), bullets + QStringLiteral("sk-old"));
    QCOMPARE(m_backend->item(service, account), QByteArray(R"({"openAI":"sk-old"})"));
}

// A store that does not answer (its daemon stopped): the main loop keeps turning, the menu says
// the keys are loading, and a request that waits for them can be cancelled.
void TestAPIKeysStore::silentStoreHoldsUpOnlyTheWaiters()
{
    const auto backend = std::make_shared<BlockingSecretBackend>();
    setKeychainBackend(backend);
    backend->setItem(service, account, R"({"openAI":"sk-stored"})");
    APIKeysStore store;
    QSignalSpy finished(&store, &APIKeysStore::loadFinished);
    store.startLoading();
    // Waits until the background read is parked inside the backend, without blocking the test's
    // event loop.
    QTRY_VERIFY(backend->isBlocking());
    // While the read is pending, the menu reads "Loading…".
    QCOMPARE(store.maskedKeyDescription(QStringLiteral("openai")), QStringLiteral("Loading…"));

    const CancelToken cancel;
    // The zero timer fires once the wait below starts turning the event loop.
    QTimer::singleShot(0, [cancel] { cancel.cancel(); });
    QVERIFY(failureOf<CancelledError>(APIKeysStore::waitUntilLoaded(&store, cancel)));
    // Cancelling a waiter leaves the read itself pending.
    QVERIFY(backend->isBlocking());

    backend->release();
    // After release, this wait finishes the read that is already running instead of starting
    // another: there is one find call and one loadFinished signal.
    load(store);
    QCOMPARE(store.openAIKey(), QStringLiteral("sk-stored"));
    QCOMPARE(store.maskedKeyDescription(QStringLiteral("openai")), bullets + QStringLiteral("stored"));
    QCOMPARE(finished.count(), 1);
    QCOMPARE(backend->calls(Operation::find), 1);
}

// The waiter gets the store's own reason, and the log has it once, never a key.
void TestAPIKeysStore::unreadableStoreFailsWithItsReason()
{
    m_backend->script(Operation::find, {SecretStatus::failed, QStringLiteral("No Secret Service is running.")});
    QTest::ignoreMessage(QtWarningMsg, "tallowick: Keychain error during SecItemCopyMatching for "
                                       "com.tallowick.app.apiKeys/providerKeys.v1 (No Secret Service is running.).");
    APIKeysStore store;
    // No read was started before this call, so the wait starts it and receives its failure.
    const std::optional<KeychainError> error = failureOf<KeychainError>(APIKeysStore::waitUntilLoaded(&store));
    QVERIFY(error);
    QCOMPARE(error->text(), QStringLiteral("The secret store could not be read (No Secret Service is running.)."));
    // A failed read does not mark the store as loaded.
    QVERIFY(!store.isLoaded());
}

// Runs the cases under a core application with no GUI; its event loop is what syncWait and the
// QTRY macros turn.
QTEST_GUILESS_MAIN(TestAPIKeysStore)
#include "tst_apikeysstore.moc"
