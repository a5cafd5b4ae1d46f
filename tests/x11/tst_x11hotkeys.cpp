#include "app/HotkeyManager.h"
#include "platform/x11/X11HotkeyBackend.h"
#include "support/LogLines.h"
#include "support/TestDeadline.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QTest>

// X11 headers come after every Qt header: their macros clash with Qt's names.
#include <X11/keysym.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <string_view>
#include <vector>

using namespace tallowick;
using tallowick::test::testDeadlineMs;

namespace {

// Where the test puts the modifiers for the whole run, so that no X modifier sits where it
// usually does: Super on Mod1, Alt on Mod2, NumLock on Mod4, Mod3 and Mod5 empty.
constexpr quint16 kSuperMask = XCB_MOD_MASK_1;
constexpr quint16 kAltMask = XCB_MOD_MASK_2;
constexpr quint16 kNumLockMask = XCB_MOD_MASK_4;
// The X protocol's error for a grab another client holds.
constexpr int kBadAccess = 10;

constexpr quint32 kV = 9;
constexpr quint32 kSpace = 49;

// The program's three combinations: id, key code, modifiers, and the keys another client types.
struct Combination {
    quint32 id;
    quint32 keyCode;
    quint32 modifiers;
    const char *keys;
};
constexpr Combination kCtrlOptionV{1, kV, 0x1800, "ctrl+alt+v"};
constexpr Combination kCommandShiftV{2, kV, 0x0300, "shift+super+v"};
constexpr Combination kCtrlCommandSpace{3, kSpace, 0x1100, "ctrl+super+space"};

template <typename T>
struct Freed {
    explicit Freed(T *p) : value(p) {}
    ~Freed() { std::free(value); }
    Freed(const Freed &) = delete;
    Freed &operator=(const Freed &) = delete;
    T *operator->() const { return value; }
    explicit operator bool() const { return value != nullptr; }
    T *value;
};

// Another X client on its own connection: it grabs keys, reads the lock state and rearranges the
// modifiers, as any other program on the desktop may.
class OtherClient {
public:
    OtherClient() : m_connection(xcb_connect(nullptr, nullptr))
    {
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        m_symbols = xcb_key_symbols_alloc(m_connection);
    }
    ~OtherClient()
    {
        xcb_key_symbols_free(m_symbols);
        xcb_disconnect(m_connection);
    }
    OtherClient(const OtherClient &) = delete;
    OtherClient &operator=(const OtherClient &) = delete;

    bool connected() const { return !xcb_connection_has_error(m_connection); }

    // The X server's time now: the stamp of a property change on a window of this client's own.
    xcb_timestamp_t serverTime()
    {
        if (m_clockWindow == XCB_WINDOW_NONE) {
            m_clockWindow = xcb_generate_id(m_connection);
            const quint32 mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
            xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_clockWindow, m_root, 0, 0, 1, 1, 0,
                              XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
        }
        xcb_change_property(m_connection, XCB_PROP_MODE_APPEND, m_clockWindow, XCB_ATOM_WM_NAME, XCB_ATOM_STRING,
                            8, 0, nullptr);
        xcb_flush(m_connection);
        while (xcb_generic_event_t *event = xcb_wait_for_event(m_connection)) {
            const Freed<xcb_generic_event_t> freed(event);
            if ((event->response_type & ~0x80) == XCB_PROPERTY_NOTIFY)
                return reinterpret_cast<xcb_property_notify_event_t *>(event)->time;
        }
        return 0;
    }

    xcb_keycode_t keycode(xcb_keysym_t keysym) const
    {
        const Freed<xcb_keycode_t> codes(xcb_key_symbols_get_keycode(m_symbols, keysym));
        return codes ? codes.value[0] : xcb_keycode_t(XCB_NO_SYMBOL);
    }

    // True when the server granted the grab.
    bool grab(xcb_keysym_t keysym, quint16 modifiers)
    {
        const Freed<xcb_generic_error_t> error(xcb_request_check(
            m_connection, xcb_grab_key_checked(m_connection, true, m_root, modifiers, keycode(keysym),
                                               XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC)));
        return !error;
    }
    void ungrabAll()
    {
        xcb_ungrab_key(m_connection, XCB_GRAB_ANY, m_root, XCB_MOD_MASK_ANY);
        sync();
    }

    quint16 modifierState()
    {
        const Freed<xcb_query_pointer_reply_t> reply(
            xcb_query_pointer_reply(m_connection, xcb_query_pointer(m_connection, m_root), nullptr));
        return reply ? reply->mask : 0;
    }

    using Mapping = std::vector<std::vector<xcb_keycode_t>>; // Shift, Lock, Control, Mod1 to Mod5
    Mapping modifierMapping()
    {
        const Freed<xcb_get_modifier_mapping_reply_t> reply(xcb_get_modifier_mapping_reply(
            m_connection, xcb_get_modifier_mapping(m_connection), nullptr));
        Mapping mapping(8);
        if (!reply)
            return mapping;
        const xcb_keycode_t *codes = xcb_get_modifier_mapping_keycodes(reply.value);
        for (int row = 0; row < 8; ++row) {
            for (int i = 0; i < reply->keycodes_per_modifier; ++i) {
                if (const xcb_keycode_t code = codes[row * reply->keycodes_per_modifier + i])
                    mapping[row].push_back(code);
            }
        }
        return mapping;
    }
    // Each row holds the key codes of these key symbols.
    Mapping mappingOf(std::initializer_list<std::initializer_list<xcb_keysym_t>> rows) const
    {
        Mapping mapping;
        for (const auto &keysyms : rows) {
            std::vector<xcb_keycode_t> row;
            for (const xcb_keysym_t keysym : keysyms)
                row.push_back(keycode(keysym));
            mapping.push_back(row);
        }
        return mapping;
    }
    bool setModifierMapping(const Mapping &mapping)
    {
        size_t width = 0;
        for (const auto &row : mapping)
            width = std::max(width, row.size());
        std::vector<xcb_keycode_t> codes(width * 8, 0);
        for (size_t row = 0; row < mapping.size(); ++row)
            std::copy(mapping[row].begin(), mapping[row].end(), codes.begin() + long(row * width));
        // The server refuses while a key it moves is down; the keys come up within moments.
        for (QDeadlineTimer deadline(testDeadlineMs()); !deadline.hasExpired();) {
            const Freed<xcb_set_modifier_mapping_reply_t> reply(xcb_set_modifier_mapping_reply(
                m_connection, xcb_set_modifier_mapping(m_connection, uint8_t(width), codes.data()), nullptr));
            if (reply && reply->status == XCB_MAPPING_STATUS_SUCCESS)
                return true;
            if (!reply || reply->status != XCB_MAPPING_STATUS_BUSY)
                return false;
            QTest::qWait(20);
        }
        return false;
    }

private:
    void sync()
    {
        std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    }

    xcb_connection_t *m_connection;
    xcb_window_t m_root = XCB_WINDOW_NONE;
    xcb_window_t m_clockWindow = XCB_WINDOW_NONE;
    xcb_key_symbols_t *m_symbols = nullptr;
};

// Counts what reaches the program before the hot keys see it: repeated presses of a key, and
// keyboard mapping changes.
class EventCounter : public QAbstractNativeEventFilter {
public:
    explicit EventCounter(xcb_keycode_t key) : m_key(key)
    {
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    ~EventCounter() override { QCoreApplication::instance()->removeNativeEventFilter(this); }
    bool nativeEventFilter(const QByteArray &, void *message, qintptr *) override
    {
        const auto *event = static_cast<xcb_generic_event_t *>(message);
        const int type = event->response_type & ~0x80;
        if (type == XCB_KEY_PRESS && static_cast<const xcb_key_press_event_t *>(message)->detail == m_key)
            ++presses;
        if (type == XCB_MAPPING_NOTIFY)
            ++mappingChanges;
        return false;
    }
    int presses = 0;
    int mappingChanges = 0;

private:
    xcb_keycode_t m_key;
};

bool xdotool(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    return process.waitForFinished(testDeadlineMs()) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
}

bool press(const char *keys)
{
    return xdotool({QStringLiteral("key"), QString::fromLatin1(keys)});
}

} // namespace

// Against the real X server: the hot keys are grabbed by the program and pressed by other
// clients through XTest (xdotool), with the modifiers deliberately off their usual X bits.
class TestX11Hotkeys : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void eachPressReachesItsCallbackOnce_data();
    void eachPressReachesItsCallbackOnce();
    void heldKeyFiresOnce();
    void registeringAnIdAgainReplacesItsGrab();
    void combinationHeldByAnotherClientIsLoggedAndTheOthersWork();
    void modifiersMovedByAnotherClientAreGrabbedAgain();

private:
    void registerAll();
    // Presses the keys, then a sentinel hot key, and waits until the sentinel's press arrived:
    // every press before it has then been handled, so the ids called are complete.
    std::vector<quint32> idsCalledFor(const std::vector<const char *> &keys);

    OtherClient m_other;
    OtherClient::Mapping m_originalMapping;
    OtherClient::Mapping m_testMapping;
    std::unique_ptr<X11HotkeyBackend> m_backend;
    std::unique_ptr<HotkeyManager> m_manager;
    std::vector<quint32> m_called;
    std::vector<quint32> m_times;
};

void TestX11Hotkeys::initTestCase()
{
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    QVERIFY(m_other.connected());
    m_originalMapping = m_other.modifierMapping();
    m_testMapping = m_other.mappingOf({{XK_Shift_L, XK_Shift_R},
                                       {XK_Caps_Lock},
                                       {XK_Control_L, XK_Control_R},
                                       {XK_Super_L, XK_Super_R},
                                       {XK_Alt_L, XK_Alt_R},
                                       {},
                                       {XK_Num_Lock},
                                       {}});
    QVERIFY(m_other.setModifierMapping(m_testMapping));
}

void TestX11Hotkeys::cleanupTestCase()
{
    m_other.setModifierMapping(m_originalMapping);
}

void TestX11Hotkeys::init()
{
    m_called.clear();
    m_times.clear();
    m_backend = std::make_unique<X11HotkeyBackend>();
    m_manager = std::make_unique<HotkeyManager>(*m_backend);
    const auto record = [this](quint32 id) {
        return [this, id](quint32 time) {
            m_called.push_back(id);
            m_times.push_back(time);
        };
    };
    m_manager->onCtrlOptionV = record(kCtrlOptionV.id);
    m_manager->onCommandShiftV = record(kCommandShiftV.id);
    m_manager->onCtrlCommandSpace = record(kCtrlCommandSpace.id);
    m_manager->installEventHandler();
}

void TestX11Hotkeys::cleanup()
{
    m_manager.reset();
    m_backend.reset();
    m_other.ungrabAll();
    m_other.setModifierMapping(m_testMapping);
}

void TestX11Hotkeys::registerAll()
{
    for (const Combination &combination : {kCtrlOptionV, kCommandShiftV, kCtrlCommandSpace})
        m_manager->registerHotKey(combination.keyCode, combination.modifiers, combination.id);
}

std::vector<quint32> TestX11Hotkeys::idsCalledFor(const std::vector<const char *> &keys)
{
    for (const char *k : keys) {
        if (!press(k))
            return {};
    }
    if (!press(kCommandShiftV.keys))
        return {};
    const auto sentinels = std::count(keys.begin(), keys.end(), std::string_view(kCommandShiftV.keys)) + 1;
    const auto sentinelArrived = [&] {
        return std::count(m_called.begin(), m_called.end(), kCommandShiftV.id) == sentinels;
    };
    if (!QTest::qWaitFor(sentinelArrived, testDeadlineMs()))
        return {};
    m_called.pop_back();
    return m_called;
}

void TestX11Hotkeys::eachPressReachesItsCallbackOnce_data()
{
    QTest::addColumn<QString>("lock");
    QTest::addColumn<quint16>("lockMask");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<quint32>("id");

    for (const auto &[lock, mask] : {std::pair{"", quint16(0)}, std::pair{"Num_Lock", kNumLockMask},
                                     std::pair{"Caps_Lock", quint16(XCB_MOD_MASK_LOCK)}}) {
        for (const Combination &combination : {kCtrlOptionV, kCtrlCommandSpace}) {
            QTest::addRow("%s %s", combination.keys, *lock ? lock : "no lock")
                << QString::fromLatin1(lock) << mask << QString::fromLatin1(combination.keys) << combination.id;
        }
    }
}

void TestX11Hotkeys::eachPressReachesItsCallbackOnce()
{
    QFETCH(QString, lock);
    QFETCH(quint16, lockMask);
    QFETCH(QString, keys);
    QFETCH(quint32, id);
    registerAll();
    if (!lock.isEmpty()) {
        QVERIFY(xdotool({QStringLiteral("key"), lock}));
        QVERIFY(m_other.modifierState() & lockMask);
    }
    const QByteArray typed = keys.toLatin1();
    const xcb_timestamp_t before = m_other.serverTime();
    const std::vector<quint32> called = idsCalledFor({typed.constData(), typed.constData()});
    const xcb_timestamp_t after = m_other.serverTime();
    if (!lock.isEmpty()) {
        QVERIFY(xdotool({QStringLiteral("key"), lock}));
        QCOMPARE(m_other.modifierState() & lockMask, 0);
    }
    QCOMPARE(called, (std::vector<quint32>{id, id}));
    // Each call carries the server time of its own press, in the order pressed; two presses may
    // fall in one millisecond of the server's clock.
    QVERIFY(before != 0);
    QVERIFY(before <= m_times.at(0));
    QVERIFY(m_times.at(0) <= m_times.at(1));
    QVERIFY(m_times.at(1) <= after);
}

void TestX11Hotkeys::heldKeyFiresOnce()
{
    registerAll();
    EventCounter counter(m_other.keycode(XK_v));
    QVERIFY(xdotool({QStringLiteral("keydown"), QStringLiteral("ctrl+alt+v")}));
    // Held past the server's auto-repeat delay, V repeats its press.
    QTRY_VERIFY(counter.presses > 2);
    QVERIFY(xdotool({QStringLiteral("keyup"), QStringLiteral("v+alt+ctrl")}));
    QCOMPARE(idsCalledFor({}), std::vector<quint32>{kCtrlOptionV.id});
}

void TestX11Hotkeys::registeringAnIdAgainReplacesItsGrab()
{
    registerAll();
    m_manager->registerHotKey(kSpace, 0x1200, kCtrlOptionV.id); // Control+Shift+Space
    // The server no longer holds the first combination for the program: another client may take it.
    QVERIFY(m_other.grab(XK_v, XCB_MOD_MASK_CONTROL | kAltMask));
    m_other.ungrabAll();
    QCOMPARE(idsCalledFor({"ctrl+alt+v", "ctrl+shift+space"}), std::vector<quint32>{kCtrlOptionV.id});
}

void TestX11Hotkeys::combinationHeldByAnotherClientIsLoggedAndTheOthersWork()
{
    // The other client holds Ctrl+Super+Space only while NumLock is on: the program's grabs of
    // the other lock variants succeed, yet the combination as a whole must not count.
    QVERIFY(m_other.grab(XK_space, XCB_MOD_MASK_CONTROL | kSuperMask | kNumLockMask));
    test::LogLines log("tallowick.hotkeys");
    registerAll();
    QCOMPARE(log.lines,
             QStringList{QStringLiteral("RegisterEventHotKey failed: %1 (keyCode=49, modifiers=4352)").arg(kBadAccess)});
    // No variant was kept: the combination is free again for others.
    QVERIFY(m_other.grab(XK_space, XCB_MOD_MASK_CONTROL | kSuperMask));
    m_other.ungrabAll();
    QCOMPARE(idsCalledFor({"ctrl+alt+v", "ctrl+super+space", "shift+super+v", "ctrl+alt+v"}),
             (std::vector<quint32>{kCtrlOptionV.id, kCommandShiftV.id, kCtrlOptionV.id}));
}

void TestX11Hotkeys::modifiersMovedByAnotherClientAreGrabbedAgain()
{
    registerAll();
    EventCounter counter(XCB_NO_SYMBOL);
    // Super moves from Mod1 to Mod3.
    OtherClient::Mapping moved = m_testMapping;
    std::swap(moved[3], moved[5]);
    QVERIFY(m_other.setModifierMapping(moved));
    QTRY_VERIFY(counter.mappingChanges > 0);
    // The grab on the old bit is gone, the new one is in place.
    QVERIFY(m_other.grab(XK_space, XCB_MOD_MASK_CONTROL | kSuperMask));
    m_other.ungrabAll();
    QCOMPARE(idsCalledFor({"ctrl+super+space"}), std::vector<quint32>{kCtrlCommandSpace.id});
}

QTEST_MAIN(TestX11Hotkeys)
#include "tst_x11hotkeys.moc"
