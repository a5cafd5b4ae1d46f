#include "app/StatusMenuFixture.h"
#include "panel/PanelTestMain.h"

#include <QMenu>
#include <QSystemTrayIcon>

#include <memory>

// X11 headers after every Qt header.
#include "platform/x11/XcbSupport.h"

#include <xcb/xtest.h>

#include <unistd.h>

using namespace tallowick;
using namespace tallowick::test;
using xcb::Reply;

namespace {

constexpr int kXTimeoutMs = 10000;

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

// A click as the user makes it: the pointer moves there, and the button goes down and up.
void clickAt(QPoint at, quint8 button)
{
    xcb_connection_t *connection = xcb::qtConnection();
    const xcb_window_t root = xcb::rootWindow(connection);
    xcb_test_fake_input(connection, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, qint16(at.x()), qint16(at.y()), 0);
    xcb_test_fake_input(connection, XCB_BUTTON_PRESS, button, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(connection, XCB_BUTTON_RELEASE, button, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_flush(connection);
}

} // namespace

// The tray icon in the test desktop's tray host, clicked as the user clicks it. One icon serves
// every case, as one serves the program's whole life.
class TestX11Tray : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        useCleanTrayState();
        m_tray = std::make_unique<Fixture>();
    }
    void cleanupTestCase() { m_tray.reset(); }

    void iconDocksInTheTrayHost();
    void clickShowsTheMenu_data();
    void clickShowsTheMenu();

private:
    std::unique_ptr<Fixture> m_tray;
    std::optional<QRect> m_docked;
};

void TestX11Tray::iconDocksInTheTrayHost()
{
    QVERIFY(QSystemTrayIcon::isSystemTrayAvailable());
    QTRY_VERIFY_WITH_TIMEOUT(!m_tray->controller.statusItem()->geometry().isEmpty(), kXTimeoutMs);
    QWidget *icon = trayIconWindow();
    QVERIFY(icon);
    const auto window = xcb_window_t(icon->winId());
    std::optional<xcb_window_t> host;
    QTRY_VERIFY_WITH_TIMEOUT((host = trayHostOf(window)).has_value(), kXTimeoutMs);

    // The test desktop's tray host hides its panel when its last icon goes (an earlier test's)
    // and at times leaves it hidden for the next one; the program's own icon stays for its life.
    if (!QTest::qWaitFor([window] { return isViewable(window); }, 1000)) {
        xcb_map_window(xcb::qtConnection(), *host);
        xcb_flush(xcb::qtConnection());
    }
    QTRY_VERIFY_WITH_TIMEOUT(isViewable(window), kXTimeoutMs);
    m_docked = placementOf(window);
    QVERIFY(!m_docked->isEmpty());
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

    clickAt(m_docked->center(), quint8(button));
    QTRY_VERIFY_WITH_TIMEOUT(controller.menu()->isVisible(), kXTimeoutMs);
    QVERIFY(controller.isMenuOpen());
    QCOMPARE(controller.menu()->actions().last()->text(), QStringLiteral("Quit tallowick"));

    controller.menu()->hide();
    QTRY_VERIFY(!controller.isMenuOpen());
}

TALLOWICK_WIDGET_TEST_MAIN_ON(TestX11Tray, "xcb")
#include "tst_x11tray.moc"
