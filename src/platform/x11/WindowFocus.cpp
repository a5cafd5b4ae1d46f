#include "platform/x11/WindowFocus.h"

#include <QByteArray>
#include <QGuiApplication>

// X11 headers come after every Qt header: their macros clash with Qt's names.
#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace tallowick {

namespace {

struct FreeDeleter {
    void operator()(void *p) const { std::free(p); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeDeleter>;

xcb_atom_t internAtom(xcb_connection_t *connection, const char *name)
{
    const Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, true, uint16_t(qstrlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

Reply<xcb_get_property_reply_t> property(xcb_connection_t *connection, xcb_window_t window,
                                         xcb_atom_t name, xcb_atom_t type, uint32_t longs)
{
    return Reply<xcb_get_property_reply_t>(xcb_get_property_reply(
        connection, xcb_get_property(connection, false, window, name, type, 0, longs), nullptr));
}

// The window the window manager calls active; without an EWMH window manager, the input focus.
xcb_window_t activeWindow(xcb_connection_t *connection, xcb_window_t root)
{
    const xcb_atom_t activeAtom = internAtom(connection, "_NET_ACTIVE_WINDOW");
    if (activeAtom != XCB_ATOM_NONE) {
        const auto reply = property(connection, root, activeAtom, XCB_ATOM_WINDOW, 1);
        if (reply && reply->type == XCB_ATOM_WINDOW && reply->format == 32
            && xcb_get_property_value_length(reply.get()) >= int(sizeof(xcb_window_t)))
            return *static_cast<const xcb_window_t *>(xcb_get_property_value(reply.get()));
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
    const auto reply = property(connection, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 1024);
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

} // namespace

std::optional<QString> WindowFocus::frontmostApplicationName() const
{
    const auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return std::nullopt;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;

    // The input focus may rest on a child of the application's top-level window, which alone
    // carries WM_CLASS: walk up until a window names its class.
    for (xcb_window_t window = activeWindow(connection, root);
         window != XCB_WINDOW_NONE && window != root; window = parentOf(connection, window)) {
        if (auto name = className(connection, window))
            return name;
    }
    return std::nullopt;
}

} // namespace tallowick
