/*
 * Tests HotkeyManager against RecordingBackend, which grants or refuses registrations, tracks
 * which refs are still held and keeps the event handler the manager installs so a test can press
 * keys by calling it. A press reaches the manager through that handler, and the manager picks a
 * callback by the event's id alone. The callback runs only on a later event-loop turn, which is
 * why each case calls processEvents before checking. Refused registrations are logged, and
 * destroying the manager releases every held ref and clears the handler. dispatchHotkeyAction is
 * tested on its own: it defers an action and drops it if its owner is gone.
 */
#include "app/HotkeyManager.h"
#include "support/LogLines.h"

#include <QTest>

#include <memory>
#include <optional>
#include <set>

using namespace tallowick;

namespace {

// Stands in for the desktop: grants or refuses registrations and lets the test press keys.
class RecordingBackend : public HotkeyBackend {
public:
    // Grants refs 1, 2, 3 and so on in order, so tests can predict them. When refusal is set, it
    // returns that status with no ref and records nothing.
    Registration registerHotKey(quint32, quint32, HotKeyID identifier) override
    {
        if (refusal)
            return {*refusal, std::nullopt};
        identifiers.push_back(identifier);
        live.insert(++lastRef);
        return {noErr, lastRef};
    }
    void unregisterHotKey(Ref ref) override
    {
        // Fails the case when a ref is released twice or was never granted.
        QVERIFY2(live.erase(ref) == 1, "unregistered a hot key that was not registered");
    }
    void setEventHandler(EventHandler h) override { handler = std::move(h); }

    // When set, every later registration is refused with this status.
    std::optional<int> refusal;
    std::vector<HotKeyID> identifiers;
    // Refs that were granted and not yet released.
    std::set<Ref> live;
    Ref lastRef = 0;
    // Empty until installEventHandler, and expected to be emptied again when the manager is
    // destroyed.
    EventHandler handler;
};

} // namespace

class TestHotkeyManager : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void pressCallsItsCallbackOnALaterTurn_data();
    void pressCallsItsCallbackOnALaterTurn();
    void callbackIsReadWhenItRuns();
    void refusedRegistrationIsLogged_data();
    void refusedRegistrationIsLogged();
    void teardownReleasesEveryHotKeyAndTheHandler();
    void dispatchRunsTheActionOnALaterTurnWhileItsOwnerLives();
};

void TestHotkeyManager::pressCallsItsCallbackOnALaterTurn_data()
{
    QTest::addColumn<quint32>("id");
    QTest::addColumn<QString>("expected");
    // Ids 1 to 3 each select one callback. Id 4 selects none, so nothing may be called.
    QTest::newRow("1") << 1u << QStringLiteral("ctrlOptionV");
    QTest::newRow("2") << 2u << QStringLiteral("commandShiftV");
    QTest::newRow("3") << 3u << QStringLiteral("ctrlCommandSpace");
    QTest::newRow("unknown id") << 4u << QString();
}

void TestHotkeyManager::pressCallsItsCallbackOnALaterTurn()
{
    QFETCH(quint32, id);
    QFETCH(QString, expected);
    RecordingBackend backend;
    HotkeyManager manager(backend);
    QStringList called;
    std::vector<quint32> times;
    // Each recorder keeps its name by value but appends to the shared lists, so call order and
    // event times can be checked together.
    const auto record = [&](const QString &name) {
        return [&called, &times, name](quint32 time) {
            called.append(name);
            times.push_back(time);
        };
    };
    manager.onCtrlOptionV = record(QStringLiteral("ctrlOptionV"));
    manager.onCommandShiftV = record(QStringLiteral("commandShiftV"));
    manager.onCtrlCommandSpace = record(QStringLiteral("ctrlCommandSpace"));
    manager.installEventHandler();
    QVERIFY(manager.hasEventHandler());

    // A different signature still counts: only the id is read.
    backend.handler(HotKeyEvent{HotKeyID{0, id}, 4242});
    // Calling the handler only queues the callback. Nothing has run yet.
    QVERIFY(called.isEmpty());
    QCoreApplication::processEvents();
    QCOMPARE(called, expected.isEmpty() ? QStringList() : QStringList{expected});
    // The event's time, 4242, reaches the callback unchanged.
    if (!expected.isEmpty())
        QCOMPARE(times, std::vector<quint32>{4242});
}

// Both presses are queued before the callback is replaced, yet both run the replacement (second ==
// 2, first == 0). This shows the callback is looked up when the queued work runs, not when the key
// is pressed. A null callback then makes a press do nothing.
void TestHotkeyManager::callbackIsReadWhenItRuns()
{
    RecordingBackend backend;
    HotkeyManager manager(backend);
    int first = 0;
    int second = 0;
    manager.onCtrlOptionV = [&first](quint32) { ++first; };
    manager.installEventHandler();
    backend.handler(HotKeyEvent{HotKeyID{HotkeyManager::signature, 1}, 1});
    manager.onCtrlOptionV = [&second](quint32) { ++second; };
    backend.handler(HotKeyEvent{HotKeyID{HotkeyManager::signature, 1}, 2});
    QCoreApplication::processEvents();
    QCOMPARE(first, 0);
    QCOMPARE(second, 2);

    manager.onCtrlOptionV = nullptr;
    backend.handler(HotKeyEvent{HotKeyID{HotkeyManager::signature, 1}, 3});
    QCoreApplication::processEvents();
    QCOMPARE(second, 2);
}

void TestHotkeyManager::refusedRegistrationIsLogged_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<quint32>("keyCode");
    QTest::addColumn<quint32>("modifiers");
    QTest::addColumn<QString>("line");
    QTest::newRow("held by another client")
        << 10 << 49u << 0x1100u << QStringLiteral("RegisterEventHotKey failed: 10 (keyCode=49, modifiers=4352)");
    QTest::newRow("no such key here")
        << -1 << 9u << 0x1800u << QStringLiteral("RegisterEventHotKey failed: -1 (keyCode=9, modifiers=6144)");
}

void TestHotkeyManager::refusedRegistrationIsLogged()
{
    QFETCH(int, status);
    QFETCH(quint32, keyCode);
    QFETCH(quint32, modifiers);
    QFETCH(QString, line);
    RecordingBackend backend;
    HotkeyManager manager(backend);
    // This one is granted ref 1, because refusal is set only afterwards.
    manager.registerHotKey(9, 0x0300, 2);
    backend.refusal = status;
    // Captures only lines logged from here on, so the earlier successful registration adds
    // nothing.
    test::LogLines log("tallowick.hotkeys");
    manager.registerHotKey(keyCode, modifiers, 3);
    QCOMPARE(log.lines, QStringList{line});
    // Only the refused key is missing.
    QCOMPARE(backend.live, std::set<HotkeyBackend::Ref>{1});
}

void TestHotkeyManager::teardownReleasesEveryHotKeyAndTheHandler()
{
    RecordingBackend backend;
    {
        HotkeyManager manager(backend);
        manager.installEventHandler();
        // Refs 1 and 2. The third registration reuses id 1, so ref 1 is released before ref 3 is
        // granted, leaving {2, 3}.
        manager.registerHotKey(9, 0x1800, 1);
        manager.registerHotKey(49, 0x1100, 3);
        manager.registerHotKey(9, 0x0300, 1); // replaces the first registration of id 1
        QCOMPARE(backend.live, (std::set<HotkeyBackend::Ref>{2, 3}));
        // Entry 2 is the third registration. It carries the manager's fixed signature and the
        // reused id.
        QCOMPARE(backend.identifiers.at(2).signature, 0x4D54484Bu);
        QCOMPARE(backend.identifiers.at(2).id, 1u);
    }
    // Leaving the scope destroyed the manager, which released refs 2 and 3 and cleared the
    // handler.
    QVERIFY(backend.live.empty());
    QVERIFY(!backend.handler);
}

void TestHotkeyManager::dispatchRunsTheActionOnALaterTurnWhileItsOwnerLives()
{
    int runs = 0;
    auto owner = std::make_unique<QObject>();
    // The action is queued, not run, so runs stays 0 until the next turn.
    dispatchHotkeyAction(owner.get(), [&runs] { ++runs; });
    QCOMPARE(runs, 0);
    QCoreApplication::processEvents();
    QCOMPARE(runs, 1);

    dispatchHotkeyAction(owner.get(), [&runs] { ++runs; });
    // The owner is destroyed before the queued action's turn, so the action is dropped. A null
    // owner never runs its action either, which leaves runs at 1.
    owner.reset();
    QCoreApplication::processEvents();
    dispatchHotkeyAction(nullptr, [&runs] { ++runs; });
    QCoreApplication::processEvents();
    QCOMPARE(runs, 1);
}

QTEST_GUILESS_MAIN(TestHotkeyManager)
#include "tst_hotkeymanager.moc"
