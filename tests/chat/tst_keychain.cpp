/*
 * Tests the keychain front end's read cache and its write and delete paths against an in-memory
 * secret store that counts its calls and can be scripted per operation. Each test function gets a
 * fresh store through init and may prime it directly. It then drives keychainRead, keychainWrite
 * and keychainClearCache and checks both the results and how many find, update, add or remove
 * calls reached the store. Failure rows also capture what is logged under the tallowick.keychain
 * category. One test swaps in a thread-recording store, and the last one runs against the real
 * Secret Service through libsecret.
 */
#include "chat/Keychain.h"
#include "platform/LibSecretBackend.h"
#include "support/MemorySecretBackend.h"
#include "support/LogLines.h"
#include "support/TestDeadline.h"

#include <QTest>
#include <QThread>
#include <QUuid>

#include <atomic>
#include <memory>
#include <thread>

using namespace tallowick;
using namespace tallowick::test;
using tallowick::test::LogLines;
using Operation = MemorySecretBackend::Operation;

// Registers SecretOutcome with Qt's metatype system so it can serve as a QTest data column and be
// read with QFETCH, which the QList<SecretOutcome> columns also need.
Q_DECLARE_METATYPE(SecretOutcome)

namespace {

// The expected log lines spell these out as com.tallowick.app.test/acct, so changing either
// constant means changing those strings too.
const QString service = QStringLiteral("com.tallowick.app.test");
const QString account = QStringLiteral("acct");

// Builds a scripted store outcome. As the failure rows show, an empty message makes the logged
// text fall back to OSStatus and the status number, and a set message replaces the number.
SecretOutcome failure(int status, const QString &message = {})
{
    return {status, message};
}

// Notes the thread of every call, so a test can see that calls are made on the main thread.
class ThreadRecordingBackend : public MemorySecretBackend {
public:
    // Appended in call order by the three overrides; remove is not overridden and so never
    // recorded.
    QList<QThread *> threads;
    SecretOutcome find(const QString &s, const QString &a) override
    {
        threads.append(QThread::currentThread());
        return MemorySecretBackend::find(s, a);
    }
    SecretOutcome update(const QString &s, const QString &a, const QByteArray &data) override
    {
        threads.append(QThread::currentThread());
        return MemorySecretBackend::update(s, a, data);
    }
    SecretOutcome add(const QString &s, const QString &a, const QByteArray &data) override
    {
        threads.append(QThread::currentThread());
        return MemorySecretBackend::add(s, a, data);
    }
};

} // namespace

class TestKeychain : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void readsAreCachedUntilCleared();
    void writtenValueIsReadWithoutQuery();
    void barSharesOneCacheKey();
    void itemData_data();
    void itemData();
    void failedReadIsLoggedAndNotCached_data();
    void failedReadIsLoggedAndNotCached();
    void writePaths_data();
    void writePaths();
    void deletePaths_data();
    void deletePaths();
    void callsRunOnTheCallingThread();
    void realSecretServiceRoundTrip();

private:
    // Replaced in init before every test function, so each test scripts and inspects its own store
    // while the keychain holds a shared reference to it.
    std::shared_ptr<MemorySecretBackend> m_backend;
};

// QtTest runs this before each test function. Tests such as writtenValueIsReadWithoutQuery begin
// with a read that must reach the new store, so they rely on setKeychainBackend leaving no entries
// cached by the previous test.
void TestKeychain::init()
{
    m_backend = std::make_shared<MemorySecretBackend>();
    setKeychainBackend(m_backend);
}

// Two reads of one item cost one find, and an absent item is cached as missing too. The second
// round of reads therefore adds only the find for absent, leaving the count at 2. Clearing the
// cache makes no store call itself: the count moves from 2 to 4 only through the two reads after
// it.
void TestKeychain::readsAreCachedUntilCleared()
{
    const QString absent = QStringLiteral("absent");
    m_backend->setItem(service, account, "v");
    QCOMPARE(keychainRead(service, account).value, QStringLiteral("v"));
    QCOMPARE(keychainRead(service, account).value, QStringLiteral("v"));
    QCOMPARE(m_backend->calls(Operation::find), 1);

    const KeychainReadResult missing = keychainRead(service, absent);
    QVERIFY(!missing.value && !missing.failed);
    // Changes behind the cache's back are not seen: both items are answered from memory.
    m_backend->setItem(service, absent, "late");
    m_backend->setItem(service, account, "changed");
    QVERIFY(!keychainRead(service, absent).value);
    QCOMPARE(keychainRead(service, account).value, QStringLiteral("v"));
    QCOMPARE(m_backend->calls(Operation::find), 2);

    keychainClearCache();
    QCOMPARE(m_backend->calls(Operation::find), 2);
    QCOMPARE(keychainRead(service, absent).value, QStringLiteral("late"));
    QCOMPARE(keychainRead(service, account).value, QStringLiteral("changed"));
    QCOMPARE(m_backend->calls(Operation::find), 4);
}

// The first read caches the item as missing, so the write has to replace that entry: the read
// after it returns the new value while the find count stays at 1. The non-ASCII value checks that
// the store receives UTF-8 bytes.
void TestKeychain::writtenValueIsReadWithoutQuery()
{
    QVERIFY(!keychainRead(service, account).value); // now known to be absent
    QVERIFY(!keychainWrite(QStringLiteral("näme"), service, account).failed);
    QCOMPARE(m_backend->item(service, account), QStringLiteral("näme").toUtf8());
    QCOMPARE(keychainRead(service, account).value, QStringLiteral("näme"));
    QCOMPARE(m_backend->calls(Operation::find), 1);
}

// Pins how the cache key is built. Service a|b with account c and service a with account b|c land
// on the same entry, so this read is answered from the write without any find.
void TestKeychain::barSharesOneCacheKey()
{
    QVERIFY(!keychainWrite(QStringLiteral("v"), QStringLiteral("a|b"), QStringLiteral("c")).failed);
    QCOMPARE(keychainRead(QStringLiteral("a"), QStringLiteral("b|c")).value, QStringLiteral("v"));
    QCOMPARE(m_backend->calls(Operation::find), 0);
}

// The empty row is valid UTF-8 and reads as an empty string, not as no value. The last two rows
// hold a byte that never occurs in UTF-8 and a multi-byte sequence cut short.
void TestKeychain::itemData_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("valid");
    QTest::newRow("empty") << QByteArray("") << true;
    QTest::newRow("multi-byte") << QStringLiteral("ü€😀").toUtf8() << true;
    QTest::newRow("invalid byte") << QByteArray("ab\xff") << false;
    QTest::newRow("cut sequence") << QByteArray("abc\xe2\x82") << false;
}

// Bytes that are not UTF-8 read as no value and are remembered as missing.
void TestKeychain::itemData()
{
    QFETCH(QByteArray, data);
    QFETCH(bool, valid);
    m_backend->setItem(service, account, data);
    // The second pass must come from the cache in every row, which the single find below confirms.
    // Invalid bytes still give failed false, unlike a store error.
    for (int read = 0; read < 2; ++read) {
        const KeychainReadResult result = keychainRead(service, account);
        QVERIFY(!result.failed);
        QCOMPARE(result.value.has_value(), valid);
        if (valid)
            QCOMPARE(result.value->toUtf8(), data);
    }
    QCOMPARE(m_backend->calls(Operation::find), 1);
}

// Maps each scripted status to its expected log line. interactionNotAllowed, userCanceled and
// authFailed log as access denied; failed and any other status log as an error. The text in
// parentheses is the store's message when one is given, and otherwise OSStatus with the number.
void TestKeychain::failedReadIsLoggedAndNotCached_data()
{
    QTest::addColumn<SecretOutcome>("outcome");
    QTest::addColumn<QString>("line");
    const QString denied = QStringLiteral("tallowick: Keychain access denied during SecItemCopyMatching for "
                                          "com.tallowick.app.test/acct (%1).");
    const QString error =
        QStringLiteral("tallowick: Keychain error during SecItemCopyMatching for com.tallowick.app.test/acct (%1).");
    QTest::newRow("locked, no text") << failure(SecretStatus::interactionNotAllowed)
                                     << denied.arg(QStringLiteral("OSStatus -25308"));
    QTest::newRow("cancelled, no text") << failure(SecretStatus::userCanceled) << denied.arg(QStringLiteral("OSStatus -128"));
    QTest::newRow("refused with text") << failure(SecretStatus::authFailed, QStringLiteral("Access denied"))
                                       << denied.arg(QStringLiteral("Access denied"));
    QTest::newRow("error with text") << failure(SecretStatus::failed, QStringLiteral("No such interface"))
                                     << error.arg(QStringLiteral("No such interface"));
    QTest::newRow("other status") << failure(-34018) << error.arg(QStringLiteral("OSStatus -34018"));
}

// The scripted outcome covers only the first find, and the second read gets the stored value. So a
// failed read leaves nothing in the cache, logs exactly once, and the retry really goes to the
// store, as the two finds show.
void TestKeychain::failedReadIsLoggedAndNotCached()
{
    QFETCH(SecretOutcome, outcome);
    QFETCH(QString, line);
    m_backend->setItem(service, account, "stored");
    m_backend->script(Operation::find, outcome);
    LogLines log("tallowick.keychain");

    const KeychainReadResult failed = keychainRead(service, account);
    QVERIFY(failed.failed);
    QVERIFY(!failed.value);
    QCOMPARE(log.lines, QStringList{line});

    const KeychainReadResult next = keychainRead(service, account);
    QVERIFY(!next.failed);
    QCOMPARE(next.value, QStringLiteral("stored"));
    QCOMPARE(m_backend->calls(Operation::find), 2);
    QCOMPARE(log.lines.size(), 1);
}

// Each row describes one keychainWrite of new-secret. A write first tries an update. If the update
// reports itemNotFound, it adds. If the add then reports duplicateItem, it updates once more,
// which is logged as SecItemUpdate(retry).
void TestKeychain::writePaths_data()
{
    QTest::addColumn<bool>("itemBefore");
    QTest::addColumn<QList<SecretOutcome>>("updates");
    QTest::addColumn<QList<SecretOutcome>>("adds");
    QTest::addColumn<bool>("written");
    QTest::addColumn<int>("updateCalls");
    QTest::addColumn<int>("addCalls");
    QTest::addColumn<QStringList>("lines");
    const QList<SecretOutcome> none;
    const QString prefix = QStringLiteral("tallowick: Keychain ");
    const QString target = QStringLiteral(" for com.tallowick.app.test/acct ");

    QTest::newRow("update") << true << none << none << true << 1 << 0 << QStringList{};
    QTest::newRow("add when absent") << false << none << none << true << 1 << 1 << QStringList{};
    // The item appears between the update and the add: the add reports a duplicate, the retry succeeds.
    QTest::newRow("duplicate, retry succeeds")
        << true << QList{failure(SecretStatus::itemNotFound)} << none << true << 2 << 1 << QStringList{};
    // Here the item is really absent, so the add's duplicate has to be scripted. The second
    // scripted update fails with Gone, so the write fails and the cached missing entry stays.
    QTest::newRow("duplicate, retry fails")
        << false << QList{failure(SecretStatus::itemNotFound), failure(SecretStatus::failed, QStringLiteral("Gone"))}
        << QList{failure(SecretStatus::duplicateItem)} << false << 2 << 1
        << QStringList{prefix + QStringLiteral("error during SecItemUpdate(retry)") + target + QStringLiteral("(Gone).")};
    // A denied add without a message shows the status number in its reason.
    QTest::newRow("add denied") << false << none << QList{failure(SecretStatus::authFailed)} << false << 1 << 1
                                << QStringList{prefix + QStringLiteral("access denied during SecItemAdd") + target
                                               + QStringLiteral("(OSStatus -25293).")};
    QTest::newRow("update fails") << true << QList{failure(SecretStatus::failed, QStringLiteral("Disk full"))} << none
                                  << false << 1 << 0
                                  << QStringList{prefix + QStringLiteral("error during SecItemUpdate") + target
                                                 + QStringLiteral("(Disk full).")};
}

// The first read caches the current value, so every row ends with exactly one find. It also
// records what the cache must still hold after a failure. Log capture starts after it, so only the
// write's own lines are compared.
void TestKeychain::writePaths()
{
    QFETCH(bool, itemBefore);
    QFETCH(QList<SecretOutcome>, updates);
    QFETCH(QList<SecretOutcome>, adds);
    QFETCH(bool, written);
    QFETCH(int, updateCalls);
    QFETCH(int, addCalls);
    QFETCH(QStringList, lines);
    if (itemBefore)
        m_backend->setItem(service, account, "old");
    const std::optional<QString> before = keychainRead(service, account).value;
    const std::optional<QByteArray> storedBefore = m_backend->item(service, account);
    for (const SecretOutcome &outcome : updates)
        m_backend->script(Operation::update, outcome);
    for (const SecretOutcome &outcome : adds)
        m_backend->script(Operation::add, outcome);
    LogLines log("tallowick.keychain");

    const KeychainWriteResult result = keychainWrite(QStringLiteral("new-secret"), service, account);
    QCOMPARE(!result.failed, written);
    QCOMPARE(m_backend->calls(Operation::update), updateCalls);
    QCOMPARE(m_backend->calls(Operation::add), addCalls);
    QCOMPARE(log.lines, lines);
    // The caller gets the reason the line gives.
    QCOMPARE(result.reason.isEmpty(), written);
    // The reason is the text inside the final parentheses of the single logged line, for example
    // Disk full in the update-fails row.
    if (!written)
        QVERIFY(lines.constFirst().endsWith(QLatin1Char('(') + result.reason + QStringLiteral(").")));
    // A failed write leaves the store and the cache as they were.
    QCOMPARE(keychainRead(service, account).value, written ? QStringLiteral("new-secret") : before);
    QCOMPARE(m_backend->item(service, account), written ? std::optional<QByteArray>("new-secret") : storedBefore);
    QCOMPARE(m_backend->calls(Operation::find), 1);
}

// A delete is keychainWrite with no value. Deleting an item that is not there counts as success
// and logs nothing. A failed remove returns the store's message as the reason.
void TestKeychain::deletePaths_data()
{
    QTest::addColumn<bool>("itemBefore");
    QTest::addColumn<QList<SecretOutcome>>("removes");
    QTest::addColumn<bool>("deleted");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("existing item") << true << QList<SecretOutcome>{} << true << QStringList{};
    QTest::newRow("no item") << false << QList<SecretOutcome>{} << true << QStringList{};
    QTest::newRow("fails") << true << QList{failure(SecretStatus::interactionNotAllowed, QStringLiteral("The item is locked."))}
                           << false
                           << QStringList{QStringLiteral("tallowick: Keychain access denied during SecItemDelete for "
                                                         "com.tallowick.app.test/acct (The item is locked.).")};
}

// As in writePaths, the read before the delete caches the current value. The single find at the
// end shows that the read after the delete is answered from the cache, not from the store.
void TestKeychain::deletePaths()
{
    QFETCH(bool, itemBefore);
    QFETCH(QList<SecretOutcome>, removes);
    QFETCH(bool, deleted);
    QFETCH(QStringList, lines);
    if (itemBefore)
        m_backend->setItem(service, account, "old");
    const std::optional<QString> before = keychainRead(service, account).value;
    for (const SecretOutcome &outcome : removes)
        m_backend->script(Operation::remove, outcome);
    LogLines log("tallowick.keychain");

    const KeychainWriteResult result = keychainWrite(std::nullopt, service, account);
    QCOMPARE(!result.failed, deleted);
    QCOMPARE(log.lines, lines);
    QCOMPARE(result.reason, deleted ? QString() : QStringLiteral("The item is locked."));
    QCOMPARE(m_backend->item(service, account).has_value(), !deleted);
    // Deleted (or never there): known missing. Failed: the cached value stands.
    const KeychainReadResult after = keychainRead(service, account);
    QVERIFY(!after.failed);
    QCOMPARE(after.value, deleted ? std::nullopt : before);
    QCOMPARE(m_backend->calls(Operation::find), 1);
}

// The write, the cache clear and the read run on a std::thread, which Qt adopts, so
// QThread::currentThread returns a separate object there. QTRY_VERIFY keeps processing main-thread
// events while it polls, so work posted to the main thread would still finish; only the recorded
// threads tell the two apart. join comes before written, read and workerThread are read.
void TestKeychain::callsRunOnTheCallingThread()
{
    const auto backend = std::make_shared<ThreadRecordingBackend>();
    setKeychainBackend(backend);
    std::atomic<bool> done = false;
    bool written = false;
    KeychainReadResult read;
    QThread *workerThread = nullptr;
    std::thread worker([&] {
        workerThread = QThread::currentThread();
        written = !keychainWrite(QStringLiteral("v"), service, account).failed;
        keychainClearCache();
        read = keychainRead(service, account);
        done = true;
    });
    QTRY_VERIFY(done);
    worker.join();
    QVERIFY(written);
    QCOMPARE(read.value, QStringLiteral("v"));
    // The worker waits for the store itself: the main thread is never asked to make the call.
    QCOMPARE(backend->threads, (QList<QThread *>(3, workerThread))); // update, add, find
}

// The whole path over the gnome-keyring of the test session; the cache is cleared before each read
// so that every read reaches the Secret Service.
void TestKeychain::realSecretServiceRoundTrip()
{
    setKeychainBackend(std::make_shared<LibSecretBackend>());
    // The UUID gives each run its own service, so items left behind by another run cannot match.
    // The steps cover add, update in place, delete, reading a deleted item as missing rather than
    // failed, and a second delete that must also succeed without logging.
    const QString realService = QStringLiteral("com.tallowick.test.") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    LogLines log("tallowick.keychain");

    QVERIFY(!keychainWrite(QStringLiteral("first ✓"), realService, account).failed);
    keychainClearCache();
    QCOMPARE(keychainRead(realService, account).value, QStringLiteral("first ✓"));

    QVERIFY(!keychainWrite(QStringLiteral("second"), realService, account).failed);
    keychainClearCache();
    QCOMPARE(keychainRead(realService, account).value, QStringLiteral("second"));

    QVERIFY(!keychainWrite(std::nullopt, realService, account).failed);
    keychainClearCache();
    const KeychainReadResult gone = keychainRead(realService, account);
    QVERIFY(!gone.value);
    QVERIFY(!gone.failed);
    QVERIFY(!keychainWrite(std::nullopt, realService, account).failed);
    QCOMPARE(log.lines, QStringList{});
}

QTEST_GUILESS_MAIN(TestKeychain)
#include "tst_keychain.moc"
