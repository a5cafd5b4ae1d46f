#include "platform/x11/WindowFocus.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QWindow>

// X11 headers come after every Qt header: their macros clash with Qt's names.
#include "platform/x11/XcbSupport.h"

#include <algorithm>

namespace tallowick {

namespace {

using xcb::Reply;

// _NET_ACTIVE_WINDOW's source indications: a normal application, and a pager acting for the user.
constexpr uint32_t kSourceApplication = 1;
constexpr uint32_t kSourcePager = 2;

// Whether an EWMH window manager runs: its check window names itself.
bool hasWindowManager(xcb_connection_t *connection, xcb_window_t root)
{
    const xcb_atom_t check = xcb::internAtom(connection, "_NET_SUPPORTING_WM_CHECK");
    const auto window = xcb::cardinalProperty(connection, root, check, XCB_ATOM_WINDOW);
    return window && *window != XCB_WINDOW_NONE
        && xcb::cardinalProperty(connection, *window, check, XCB_ATOM_WINDOW) == window;
}

// The window the window manager calls active; without an EWMH window manager, the input focus.
xcb_window_t activeWindow(xcb_connection_t *connection, xcb_window_t root)
{
    if (hasWindowManager(connection, root)) {
        const auto active = xcb::cardinalProperty(
            connection, root, xcb::internAtom(connection, "_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW);
        return active.value_or(XCB_WINDOW_NONE);
    }
    const Reply<xcb_get_input_focus_reply_t> focus(
        xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    if (!focus || focus->focus == XCB_INPUT_FOCUS_POINTER_ROOT)
        return XCB_WINDOW_NONE;
    return focus->focus;
}

// WM_CLASS holds "instance\0class\0" in Latin-1; the class part names the application.
std::optional<QString> className(xcb_connection_t *connection, xcb_window_t window)
{
    const auto reply = xcb::property(connection, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 1024);
    if (!reply || reply->format != 8)
        return std::nullopt;
    const QByteArray value(static_cast<const char *>(xcb_get_property_value(reply.get())),
                           xcb_get_property_value_length(reply.get()));
    const QList<QByteArray> parts = value.split('\0');
    if (parts.size() < 2 || parts.at(1).isEmpty())
        return std::nullopt;
    return QString::fromLatin1(parts.at(1));
}

xcb_window_t parentOf(xcb_connection_t *connection, xcb_window_t window)
{
    const Reply<xcb_query_tree_reply_t> reply(
        xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr));
    return reply ? reply->parent : xcb_window_t(XCB_WINDOW_NONE);
}

bool windowExists(xcb_connection_t *connection, xcb_window_t window)
{
    xcb_generic_error_t *error = nullptr;
    const Reply<xcb_get_window_attributes_reply_t> reply(xcb_get_window_attributes_reply(
        connection, xcb_get_window_attributes(connection, window), &error));
    std::free(error);
    return bool(reply);
}

void requestActivation(xcb_connection_t *connection, xcb_window_t window, uint32_t source, uint32_t time)
{
    const xcb_window_t root = xcb::rootWindow(connection);
    if (!hasWindowManager(connection, root)) {
        xcb_set_input_focus(connection, XCB_INPUT_FOCUS_PARENT, window, time);
        xcb_flush(connection);
        return;
    }
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = xcb::internAtom(connection, "_NET_ACTIVE_WINDOW");
    message.data.data32[0] = source;
    message.data.data32[1] = time;
    message.data.data32[2] = activeWindow(connection, root);
    xcb_send_event(connection, false, root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char *>(&message));
    xcb_flush(connection);
}

void setUserTime(xcb_connection_t *connection, xcb_window_t window, uint32_t time)
{
    // Qt keeps the user time on a helper window that the top-level names; the window manager
    // reads it there.
    const auto timeWindow = xcb::cardinalProperty(
        connection, window, xcb::internAtom(connection, "_NET_WM_USER_TIME_WINDOW"), XCB_ATOM_WINDOW);
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, timeWindow.value_or(window),
                        xcb::internAtom(connection, "_NET_WM_USER_TIME"), XCB_ATOM_CARDINAL, 32, 1, &time);
}

// The X server time an event carries, 0 for events without one.
uint32_t eventTime(const xcb_generic_event_t *event)
{
    switch (event->response_type & ~0x80) {
    case XCB_KEY_PRESS:
    case XCB_KEY_RELEASE:
    case XCB_BUTTON_PRESS:
    case XCB_BUTTON_RELEASE:
    case XCB_MOTION_NOTIFY:
        return reinterpret_cast<const xcb_key_press_event_t *>(event)->time;
    case XCB_ENTER_NOTIFY:
    case XCB_LEAVE_NOTIFY:
        return reinterpret_cast<const xcb_enter_notify_event_t *>(event)->time;
    case XCB_PROPERTY_NOTIFY:
        return reinterpret_cast<const xcb_property_notify_event_t *>(event)->time;
    default:
        return 0;
    }
}

} // namespace

WindowFocus::WindowFocus()
{
    m_deadlineTimer.setSingleShot(true);
    m_deadlineTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_deadlineTimer, &QTimer::timeout, this, &WindowFocus::settle);
    if (xcb_connection_t *connection = xcb::qtConnection()) {
        m_activeWindowAtom = xcb::internAtom(connection, "_NET_ACTIVE_WINDOW");
        // Qt itself listens for property changes on the root window: the filter sees them.
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
}

WindowFocus::~WindowFocus()
{
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

std::optional<QString> WindowFocus::frontmostApplicationName() const
{
    const auto app = frontmostApplication();
    if (!app || app->className.isEmpty())
        return std::nullopt;
    return app->className;
}

std::optional<AppHandle> WindowFocus::frontmostApplication() const
{
    xcb_connection_t *connection = xcb::qtConnection();
    if (!connection)
        return std::nullopt;
    const xcb_window_t root = xcb::rootWindow(connection);
    const xcb_window_t active = activeWindow(connection, root);
    if (active == XCB_WINDOW_NONE || active == root)
        return std::nullopt;

    // The input focus may rest on a child of the application's top-level window, which alone
    // carries WM_CLASS: walk up until a window names its class.
    AppHandle app{active, {}, 0};
    for (xcb_window_t window = active; window != XCB_WINDOW_NONE && window != root;
         window = parentOf(connection, window)) {
        if (auto name = className(connection, window)) {
            app = AppHandle{window, *name, 0};
            break;
        }
    }
    app.pid = xcb::cardinalProperty(connection, app.window, xcb::internAtom(connection, "_NET_WM_PID"),
                                    XCB_ATOM_CARDINAL)
                  .value_or(0);
    return app;
}

bool WindowFocus::isOwnWindow(const AppHandle &app) const
{
    const QWindowList windows = QGuiApplication::allWindows();
    return std::any_of(windows.begin(), windows.end(), [&app](const QWindow *window) {
        return window->handle() && window->winId() == app.window;
    });
}

void WindowFocus::activate(const AppHandle &app, QObject *context, std::function<void(bool)> done)
{
    xcb_connection_t *connection = xcb::qtConnection();
    QDeadlineTimer deadline(kActivationTimeoutMs, Qt::PreciseTimer);
    if (!connection || app.window == XCB_WINDOW_NONE || !windowExists(connection, app.window))
        deadline = QDeadlineTimer(0); // refused at the first settling
    else
        requestActivation(connection, app.window, kSourcePager, m_lastEventTime);
    m_pending.push_back(Pending{app.window, context, std::move(done), deadline});
    // The window may be active already, and without a window manager the focus moves at once.
    QMetaObject::invokeMethod(this, &WindowFocus::settle, Qt::QueuedConnection);
}

void WindowFocus::settle()
{
    const auto front = frontmostApplication();
    const xcb_window_t active = front ? front->window : xcb_window_t(XCB_WINDOW_NONE);

    std::vector<std::pair<Pending, bool>> ended;
    for (auto it = m_pending.begin(); it != m_pending.end();) {
        const bool isActive = active != XCB_WINDOW_NONE && it->window == active;
        if (!it->context || isActive || it->deadline.hasExpired()) {
            ended.emplace_back(std::move(*it), isActive);
            it = m_pending.erase(it);
        } else {
            ++it;
        }
    }

    if (!m_pending.empty()) {
        const auto next = std::min_element(m_pending.begin(), m_pending.end(), [](const Pending &a, const Pending &b) {
            return a.deadline < b.deadline;
        });
        m_deadlineTimer.start(int(next->deadline.remainingTime()) + 1);
    }
    // Last, as a callback may start another activation.
    for (auto &[pending, isActive] : ended) {
        if (pending.context)
            pending.done(isActive);
    }
}

void WindowFocus::raiseOwnWindow(QWindow *window, quint32 userTime)
{
    xcb_connection_t *connection = xcb::qtConnection();
    if (!connection) {
        window->show();
        window->raise();
        window->requestActivate();
        return;
    }
    window->create();
    // Written before the window maps, where the window manager reads it, and again after: showing
    // writes Qt's own last-seen time, which may be older than the user's action.
    setUserTime(connection, xcb_window_t(window->winId()), userTime);
    window->show();
    window->raise();
    setUserTime(connection, xcb_window_t(window->winId()), userTime);
    requestActivation(connection, xcb_window_t(window->winId()), kSourceApplication, userTime);
}

bool WindowFocus::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    if (const uint32_t time = eventTime(event); time != 0)
        m_lastEventTime = time;
    if ((event->response_type & ~0x80) == XCB_PROPERTY_NOTIFY && !m_pending.empty()) {
        const auto *change = reinterpret_cast<const xcb_property_notify_event_t *>(event);
        if (change->atom == m_activeWindowAtom)
            QMetaObject::invokeMethod(this, &WindowFocus::settle, Qt::QueuedConnection);
    }
    return false; // only watched, never taken
}

} // namespace tallowick
