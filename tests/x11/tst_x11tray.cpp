#include "DesktopUser.h"
#include "app/AppIcons.h"
#include "app/StatusMenuFixture.h"
#include "panel/PanelTestMain.h"
#include "panel/SavedPromptsStore.h"
#include "support/TestDeadline.h"

#include <QCursor>
#include <QMenu>
#include <QStyleHints>
#include <QSystemTrayIcon>
#include <QWindow>

#include <memory>

// X11 headers after every Qt header.
#include "platform/x11/XcbSupport.h"

#include <xcb/xtest.h>

#include <unistd.h>

using namespace tallowick;
using namespace tallowick::test;
using xcb::Reply;

namespace {

// The window Qt shows the tray icon in.
QWidget *trayIconWindow()
{
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (window->inherits("QSystemTrayIconSys"))
            return window;
    }
    return nullptr;
}

// The window of another program that holds the window (the tray host's panel, once it has taken
// the icon in), or nothing.
std::optional<xcb_window_t> trayHostOf(xcb_window_t window)
{
    xcb_connection_t *connection = xcb::qtConnection();
    const xcb_window_t root = xcb::rootWindow(connection);
    const xcb_atom_t pidAtom = xcb::internAtom(connection, "_NET_WM_PID");
    for (xcb_window_t up = window; up != root && up != XCB_WINDOW_NONE;) {
        const std::optional<uint32_t> pid = xcb::cardinalProperty(connection, up, pidAtom, XCB_ATOM_CARDINAL);
        if (pid && qint64(*pid) != qint64(::getpid()))
            return up;
        const Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(connection, xcb_query_tree(connection, up), nullptr));
        up = tree ? tree->parent : xcb_window_t(XCB_WINDOW_NONE);
    }
    return std::nullopt;
}

bool isViewable(xcb_window_t window)
{
    xcb_connection_t *connection = xcb::qtConnection();
    const Reply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window), nullptr));
    return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
}

// The window's rectangle on the screen.
QRect placementOf(xcb_window_t window)
{
    xcb_connection_t *connection = xcb::qtConnection();
    const Reply<xcb_get_geometry_reply_t> size(
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr));
    const Reply<xcb_translate_coordinates_reply_t> origin(xcb_translate_coordinates_reply(
        connection, xcb_translate_coordinates(connection, window, xcb::rootWindow(connection), 0, 0), nullptr));
    return size && origin ? QRect(origin->dst_x, origin->dst_y, size->width, size->height) : QRect();
}

// The test desktop's tray host hides its panel when its last icon goes (an earlier test's) and
// at times leaves it hidden, also after the program's own icon came; the icon stays for the
// program's life. True once the icon can be seen again.
bool shownInItsHost(xcb_window_t window, xcb_window_t host)
{
    if (isViewable(window))
        return true;
    xcb_map_window(xcb::qtConnection(), host);
    xcb_flush(xcb::qtConnection());
    return false;
}

// The deepest window under the pointer, as the server sees it.
xcb_window_t windowUnderPointer()
{
    xcb_connection_t *connection = xcb::qtConnection();
    for (xcb_window_t window = xcb::rootWindow(connection);;) {
        const Reply<xcb_query_pointer_reply_t> pointer(
            xcb_query_pointer_reply(connection, xcb_query_pointer(connection, window), nullptr));
        if (!pointer || pointer->child == XCB_WINDOW_NONE)
            return window;
        window = pointer->child;
    }
}

// Moves the pointer to the middle of the window where it is now, as the user aims at it; true
// once the pointer rests on the window itself. The tray host lays its icons out again as its
// panel changes, and a loaded one does so late.
bool pointAt(xcb_window_t window)
{
    xcb_connection_t *connection = xcb::qtConnection();
    const QPoint at = placementOf(window).center();
    xcb_test_fake_input(connection, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, xcb::rootWindow(connection),
                        qint16(at.x()), qint16(at.y()), 0);
    return windowUnderPointer() == window;
}

// The button goes down and up where the pointer is.
void click(quint8 button)
{
    xcb_connection_t *connection = xcb::qtConnection();
    xcb_test_fake_input(connection, XCB_BUTTON_PRESS, button, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(connection, XCB_BUTTON_RELEASE, button, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_flush(connection);
}

// The icon's window as it is now: Qt makes it anew when the tray host changes.
xcb_window_t iconWindow()
{
    QWidget *icon = trayIconWindow();
    return icon ? xcb_window_t(icon->winId()) : xcb_window_t(XCB_WINDOW_NONE);
}

// True once the pointer rests on the icon, shown in its host.
bool aimedAtIcon()
{
    const xcb_window_t window = iconWindow();
    const std::optional<xcb_window_t> host = trayHostOf(window);
    return host && shownInItsHost(window, *host) && pointAt(window);
}

QString iconAsSeen()
{
    const xcb_window_t window = iconWindow();
    const QRect at = placementOf(window);
    return QStringLiteral("icon 0x%1 in a host: %2, viewable %3, at %4,%5 %6x%7, pointer on 0x%8")
        .arg(window, 0, 16)
        .arg(trayHostOf(window).has_value())
        .arg(isViewable(window))
        .arg(at.x()).arg(at.y()).arg(at.width()).arg(at.height())
        .arg(windowUnderPointer(), 0, 16);
}

// Every item of the menu and its submenus that shows a key, as "item<tab>key".
QStringList itemsWithKeys(const QMenu *menu)
{
    QStringList found;
    for (const QAction *action : menu->actions()) {
        if (action->menu())
            found += itemsWithKeys(action->menu());
        else if (!action->shortcut().isEmpty())
            found.append(action->text() + QLatin1Char('\t') + action->shortcut().toString());
    }
    return found;
}

// The items with a key, each with what the user presses for it.
struct KeyedItem {
    const char *item;
    const char *key;
    quint32 letter; // X keysym, pressed with Control
};
constexpr KeyedItem kKeyedItems[] = {{"Pause Watching", "Ctrl+P", 0x70},
                                     {"Clear Clipboard", "Ctrl+T", 0x74},
                                     {"Clear Chat History", "Ctrl+Y", 0x79},
                                     {"Quit tallowick", "Ctrl+Q", keysym::q}};

} // namespace

// The tray icon in the test desktop's tray host, clicked as the user clicks it. One icon serves
// every case, as one serves the program's whole life.
class TestX11Tray : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        // Each case clicks the icon once; a click soon after the previous case's must not count
        // as the second half of a double click.
        QGuiApplication::styleHints()->setMouseDoubleClickInterval(0);
        // As the program does at launch: our windows take this icon unless they have their own.
        QGuiApplication::setWindowIcon(applicationIcon());
        useCleanTrayState();
        m_tray = std::make_unique<Fixture>();
    }
    void cleanupTestCase() { m_tray.reset(); }
    void cleanup();

    void iconDocksInTheTrayHost();
    void clickShowsTheMenu_data();
    void clickShowsTheMenu();
    void menuWindowCarriesOneSmallIcon();
    void closedMenuKeepsItsWindow_data();
    void closedMenuKeepsItsWindow();
    void menuShowsTheKeysPressedBelow();
    void keyRunsItsItemAndClosesTheMenu_data();
    void keyRunsItsItemAndClosesTheMenu();

private:
    // The items whose work shows now: paused, history emptied, the chat history's question asked, quit.
    QStringList itemsThatRan() const;

    std::unique_ptr<Fixture> m_tray;
    bool m_docked = false;
};

void TestX11Tray::iconDocksInTheTrayHost()
{
    QVERIFY(QSystemTrayIcon::isSystemTrayAvailable());
    QTRY_VERIFY(!m_tray->controller.statusItem()->geometry().isEmpty());
    QWidget *icon = trayIconWindow();
    QVERIFY(icon);
    const auto window = xcb_window_t(icon->winId());
    std::optional<xcb_window_t> host;
    QTRY_VERIFY((host = trayHostOf(window)).has_value());

    if (!QTest::qWaitFor([window] { return isViewable(window); }, 1000))
        shownInItsHost(window, *host);
    QTRY_VERIFY(isViewable(window));
    QVERIFY(!placementOf(window).isEmpty());
    m_docked = true;
}

void TestX11Tray::clickShowsTheMenu_data()
{
    QTest::addColumn<int>("button");
    QTest::newRow("left button") << 1;
    QTest::newRow("right button") << 3;
}

void TestX11Tray::clickShowsTheMenu()
{
    QFETCH(int, button);
    QVERIFY(m_docked);
    StatusBarController &controller = m_tray->controller;
    QVERIFY(!controller.menu()->isVisible());

    QTRY_VERIFY2(aimedAtIcon(), qPrintable(iconAsSeen()));
    click(quint8(button));
    QTRY_VERIFY(controller.menu()->isVisible());
    QVERIFY(controller.isMenuOpen());
    QCOMPARE(controller.menu()->actions().last()->text(), QStringLiteral("Quit tallowick"));

    controller.menu()->hide();
    QTRY_VERIFY(!controller.isMenuOpen());
}

// Qt makes the menu's window anew at each opening and sends it the window icon at every size it
// has: the application's eight sizes made each opening three times as slow.
void TestX11Tray::menuWindowCarriesOneSmallIcon()
{
    DesktopUser user;
    QVERIFY(user.isConnected());
    const qint64 pid = QCoreApplication::applicationPid();
    QMenu *menu = m_tray->menu();
    for (int opening = 1; opening <= 2; ++opening) {
        menu->popup(QCursor::pos());
        const auto window = quint32(menu->winId());
        // Mapped: everything Qt sent before the map has reached the server.
        QTRY_VERIFY(user.visibleWindowsOf(pid).contains(window));
        // Width, height and the pixels of the one 16-pixel size.
        QCOMPARE(user.iconBytes(window), std::optional<int>(4 * (2 + 16 * 16)));
        menu->hide();
        QTRY_VERIFY(!m_tray->controller.isMenuOpen());
    }
}

void TestX11Tray::closedMenuKeepsItsWindow_data()
{
    QTest::addColumn<bool>("asAQuit");
    QTest::newRow("Escape") << false;
    // A quit closes every window of the program and is called off at the first that refuses.
    QTest::newRow("a close of its window, as a quit asks") << true;
}

// Qt destroys the window of a menu that closes and makes it anew at the next opening.
void TestX11Tray::closedMenuKeepsItsWindow()
{
    QFETCH(bool, asAQuit);
    DesktopUser user;
    QVERIFY(user.isConnected());
    const qint64 pid = QCoreApplication::applicationPid();
    QMenu *menu = m_tray->menu();
    std::optional<quint32> first;
    for (int opening = 1; opening <= 2; ++opening) {
        menu->popup(QCursor::pos());
        const auto window = quint32(menu->winId());
        QTRY_VERIFY(user.visibleWindowsOf(pid).contains(window));
        if (first)
            QCOMPARE(window, *first);
        first = window;
        if (asAQuit) {
            QVERIFY(menu->windowHandle()->close());
        } else {
            // The menu has the keyboard once it shows: Escape closes it as the user does.
            user.pressChord({keysym::escape});
        }
        QTRY_VERIFY(!m_tray->controller.isMenuOpen());
        QTRY_VERIFY(!user.visibleWindowsOf(pid).contains(window));
    }
}

void TestX11Tray::menuShowsTheKeysPressedBelow()
{
    m_tray->store.add(textClip("shown"));
    SavedPromptsStore().add(QStringLiteral("a saved prompt"));
    m_tray->open();
    QStringList expected;
    for (const KeyedItem &keyed : kKeyedItems)
        expected.append(QString::fromUtf8(keyed.item) + QLatin1Char('\t') + QString::fromUtf8(keyed.key));
    QCOMPARE(itemsWithKeys(m_tray->menu()), expected);
    m_tray->close();
    m_tray->store.clear();
    SavedPromptsStore().clear();
}

QStringList TestX11Tray::itemsThatRan() const
{
    QStringList ran;
    if (!m_tray->watcher.isRunning())
        ran.append(QStringLiteral("Pause Watching"));
    if (m_tray->store.items().isEmpty())
        ran.append(QStringLiteral("Clear Clipboard"));
    if (shownAlertTitles().contains(QStringLiteral("Clear all chat history?")))
        ran.append(QStringLiteral("Clear Chat History"));
    if (m_tray->quitRequests > 0)
        ran.append(QStringLiteral("Quit tallowick"));
    return ran;
}

void TestX11Tray::keyRunsItsItemAndClosesTheMenu_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<quint32>("letter");
    QTest::addColumn<QString>("inSubmenu"); // open while the key is pressed

    for (const KeyedItem &keyed : kKeyedItems)
        QTest::newRow(keyed.key) << QString::fromUtf8(keyed.item) << keyed.letter << QString();
    // The key goes to the open submenu; it works there too.
    QTest::newRow("Ctrl+P in the Appearance submenu") << "Pause Watching" << kKeyedItems[0].letter << "Appearance";
    QTest::newRow("Ctrl+T in the Text submenu") << "Clear Clipboard" << kKeyedItems[1].letter << "Text";
}

void TestX11Tray::keyRunsItsItemAndClosesTheMenu()
{
    QFETCH(QString, item);
    QFETCH(quint32, letter);
    QFETCH(QString, inSubmenu);
    QVERIFY(m_docked);
    m_tray->store.add(textClip("copied"));
    QVERIFY(itemsThatRan().isEmpty());

    // Popped up as the icon's click does (clickShowsTheMenu tests the click itself): the keys are
    // the point here, and a click on a desktop loaded far past its cores is not always delivered.
    QMenu *menu = m_tray->menu();
    menu->popup(QCursor::pos());
    QTRY_VERIFY(menu->isVisible());
    if (!inSubmenu.isEmpty()) {
        QMenu *opened = submenu(menu, inSubmenu);
        QVERIFY(opened);
        menu->setActiveAction(opened->menuAction());
        QTRY_VERIFY(opened->isVisible());
    }
    DesktopUser user;
    QVERIFY(user.isConnected());
    user.pressChord({keysym::control, letter});

    QTRY_VERIFY(!menu->isVisible());
    QVERIFY(!m_tray->controller.isMenuOpen());
    QTRY_COMPARE(itemsThatRan(), QStringList{item});
}

void TestX11Tray::cleanup()
{
    // Back as before for the next case, also after a failed one.
    m_tray->menu()->hide();
    if (m_tray->controller.isMenuOpen()) // opened without being shown
        m_tray->close();
    if (!m_tray->watcher.isRunning())
        m_tray->controller.togglePause();
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (auto *alert = qobject_cast<Alert *>(window); alert && alert->isVisible())
            alert->reject();
    }
    QTRY_VERIFY(shownAlertTitles().isEmpty());
    m_tray->quitRequests = 0;
}

TALLOWICK_WIDGET_TEST_MAIN_ON(TestX11Tray, "xcb")
#include "tst_x11tray.moc"
