/*
 * Acts as a scripted desktop user on the X server named by the environment, working through xcb.
 * It reads window properties, focus, geometry and the window tree, and it fakes pointer and key
 * input through XTEST. Window ownership comes from each window's _NET_WM_PID property via pidOf,
 * which focusWindow, keyboardIsWith and mappedWindowsOf build on. Each input method ends with
 * sync(), a round trip that returns only after the server has handled the requests sent before it.
 * keycode() maps keysyms through the table made in the constructor.
 */
#include "DesktopUser.h"

#include "platform/x11/XcbSupport.h"

#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <functional>

namespace tallowick::test {

using xcb::Reply;

DesktopUser::DesktopUser()
{
    // A null display name makes xcb use DISPLAY. On failure the connection is closed and
    // m_connection is left unset.
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return;
    }
    m_connection = connection;
    m_root = xcb::rootWindow(connection);
    m_symbols = xcb_key_symbols_alloc(connection);
}

DesktopUser::~DesktopUser()
{
    if (m_symbols)
        xcb_key_symbols_free(m_symbols);
    if (m_connection)
        xcb_disconnect(m_connection);
}

quint32 DesktopUser::activeWindow() const
{
    const xcb_atom_t atom = xcb::internAtom(m_connection, "_NET_ACTIVE_WINDOW");
    // A missing property yields XCB_WINDOW_NONE.
    return xcb::cardinalProperty(m_connection, m_root, atom, XCB_ATOM_WINDOW).value_or(XCB_WINDOW_NONE);
}

quint32 DesktopUser::focusWindow() const
{
    const Reply<xcb_get_input_focus_reply_t> focus(
        xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    // Focus often sits on a child window without _NET_WM_PID, so the walk climbs through parents
    // until a window names its process. It gives 0 at the root, at PointerRoot, when nothing has
    // focus, or when a tree query fails.
    xcb_window_t window = focus ? focus->focus : xcb_window_t(XCB_WINDOW_NONE);
    while (window != XCB_WINDOW_NONE && window != XCB_INPUT_FOCUS_POINTER_ROOT && window != m_root) {
        if (pidOf(window))
            return window;
        const Reply<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, window), nullptr));
        window = tree ? tree->parent : xcb_window_t(XCB_WINDOW_NONE);
    }
    return 0;
}

std::optional<qint64> DesktopUser::pidOf(quint32 window) const
{
    const auto pid = xcb::cardinalProperty(m_connection, window, xcb::internAtom(m_connection, "_NET_WM_PID"),
                                           XCB_ATOM_CARDINAL);
    return pid ? std::optional<qint64>(*pid) : std::nullopt;
}

bool DesktopUser::keyboardIsWith(qint64 pid) const
{
    const quint32 focus = focusWindow();
    return focus != 0 && pidOf(focus) == pid;
}

std::optional<QRect> DesktopUser::geometry(quint32 window) const
{
    const Reply<xcb_get_geometry_reply_t> size(
        xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, window), nullptr));
    // get_geometry gives a position relative to the parent, so the origin comes from translating
    // (0,0) into root coordinates.
    const Reply<xcb_translate_coordinates_reply_t> origin(xcb_translate_coordinates_reply(
        m_connection, xcb_translate_coordinates(m_connection, window, m_root, 0, 0), nullptr));
    if (!size || !origin)
        return std::nullopt;
    return QRect(origin->dst_x, origin->dst_y, size->width, size->height);
}

QString DesktopUser::title(quint32 window) const
{
    const auto name = xcb::property(m_connection, window, xcb::internAtom(m_connection, "_NET_WM_NAME"),
                                    xcb::internAtom(m_connection, "UTF8_STRING"), 1024);
    // A type of NONE means the window has no such property, which reads as an empty title.
    if (!name || name->type == XCB_ATOM_NONE)
        return {};
    return QString::fromUtf8(static_cast<const char *>(xcb_get_property_value(name.get())),
                             xcb_get_property_value_length(name.get()));
}

std::optional<int> DesktopUser::iconBytes(quint32 window) const
{
    const auto icon = xcb::property(m_connection, window, xcb::internAtom(m_connection, "_NET_WM_ICON"),
                                    XCB_ATOM_CARDINAL, 1u << 20);
    if (!icon)
        return std::nullopt;
    return xcb_get_property_value_length(icon.get());
}

QList<quint32> DesktopUser::visibleWindowsOf(qint64 pid) const
{
    return mappedWindowsOf(pid, false);
}

QList<quint32> DesktopUser::embeddedWindowsOf(qint64 pid) const
{
    return mappedWindowsOf(pid, true);
}

QList<quint32> DesktopUser::mappedWindowsOf(qint64 pid, bool embedded) const
{
    QList<quint32> found;
    // insideOther: the window lies in a window of another program (a tray icon in the tray host).
    const std::function<void(xcb_window_t, bool)> visit = [&](xcb_window_t parent, bool insideOther) {
        const Reply<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, parent), nullptr));
        if (!tree)
            return;
        const xcb_window_t *children = xcb_query_tree_children(tree.get());
        for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
            const Reply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(
                m_connection, xcb_get_window_attributes(m_connection, children[i]), nullptr));
            if (!attributes)
                continue;
            const bool viewable = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
            // A tray host may keep its panel hidden while it holds an icon: the icon counts as
            // docked once the host has mapped it.
            if (!embedded && !viewable)
                continue;
            // Windows owned by pid are collected but not searched further; all other windows are
            // searched, and once a window with a known owner has been passed, insideOther stays
            // true below it. For example, when Q's tray host holds P's icon, visiting Q's window
            // recurses with insideOther true, so P's icon is found only when embedded is true.
            const std::optional<qint64> owner = pidOf(children[i]);
            if (owner == pid) {
                // UNVIEWABLE, meaning mapped under an unmapped ancestor, still counts here; only
                // UNMAPPED windows are left out.
                if (insideOther == embedded && attributes->map_state != XCB_MAP_STATE_UNMAPPED)
                    found.append(children[i]);
            } else {
                visit(children[i], insideOther || owner.has_value());
            }
        }
    };
    visit(m_root, false);
    return found;
}

QPoint DesktopUser::pointer() const
{
    const Reply<xcb_query_pointer_reply_t> reply(
        xcb_query_pointer_reply(m_connection, xcb_query_pointer(m_connection, m_root), nullptr));
    return reply ? QPoint(reply->root_x, reply->root_y) : QPoint();
}

void DesktopUser::movePointer(QPoint to)
{
    // With a source window of NONE, the pointer moves to absolute root coordinates.
    xcb_warp_pointer(m_connection, XCB_WINDOW_NONE, m_root, 0, 0, 0, 0, qint16(to.x()), qint16(to.y()));
    sync();
}

void DesktopUser::click(quint8 button)
{
    // A press followed by a release gives a full click at the current pointer position.
    xcb_test_fake_input(m_connection, XCB_BUTTON_PRESS, button, XCB_CURRENT_TIME, XCB_WINDOW_NONE, 0, 0, 0);
    xcb_test_fake_input(m_connection, XCB_BUTTON_RELEASE, button, XCB_CURRENT_TIME, XCB_WINDOW_NONE, 0, 0, 0);
    sync();
}

bool DesktopUser::isNumLockOn() const
{
    const Reply<xcb_query_pointer_reply_t> reply(
        xcb_query_pointer_reply(m_connection, xcb_query_pointer(m_connection, m_root), nullptr));
    const quint16 mask = numLockMask();
    // The pointer query's mask holds the current modifier state, so NumLock is on when its bit is
    // set; with no NumLock modifier mapped, the answer is false.
    return reply && mask != 0 && (reply->mask & mask) != 0;
}

void DesktopUser::pressChord(const QList<quint32> &keysyms)
{
    // Keys go down in list order and come up in reverse order, as a person would press and release
    // Ctrl, then Alt, then V.
    for (quint32 symbol : keysyms)
        xcb_test_fake_input(m_connection, XCB_KEY_PRESS, keycode(symbol), XCB_CURRENT_TIME, XCB_WINDOW_NONE, 0, 0, 0);
    for (qsizetype i = keysyms.size() - 1; i >= 0; --i)
        xcb_test_fake_input(m_connection, XCB_KEY_RELEASE, keycode(keysyms[i]), XCB_CURRENT_TIME, XCB_WINDOW_NONE, 0,
                            0, 0);
    sync();
}

bool DesktopUser::canGrab(quint32 keysym, quint16 modifiers)
{
    const xcb_keycode_t code = keycode(keysym);
    // The checked grab is undone at once, so no lasting grab remains. The request check afterwards
    // reports whether the server refused the grab, which happens when another client already holds
    // that key with those modifiers.
    const xcb_void_cookie_t grab = xcb_grab_key_checked(m_connection, false, m_root, modifiers, code,
                                                        XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    xcb_ungrab_key(m_connection, code, m_root, modifiers);
    const Reply<xcb_generic_error_t> refused(xcb_request_check(m_connection, grab));
    return !refused;
}

bool DesktopUser::keyboardHeldByAnother()
{
    // The same test for the whole keyboard: ALREADY_GRABBED in the reply means another client
    // holds it, and a successful grab of our own is released right away.
    const xcb_grab_keyboard_cookie_t grab = xcb_grab_keyboard(m_connection, false, m_root, XCB_CURRENT_TIME,
                                                              XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    xcb_ungrab_keyboard(m_connection, XCB_CURRENT_TIME);
    const Reply<xcb_grab_keyboard_reply_t> reply(xcb_grab_keyboard_reply(m_connection, grab, nullptr));
    return reply && reply->status == XCB_GRAB_STATUS_ALREADY_GRABBED;
}

quint8 DesktopUser::keycode(quint32 keysym) const
{
    // Only the first matching keycode is used, and 0 means the keysym has no key on this keyboard.
    const Reply<xcb_keycode_t> codes(xcb_key_symbols_get_keycode(m_symbols, keysym));
    return codes ? codes.get()[0] : 0;
}

quint16 DesktopUser::numLockMask() const
{
    const Reply<xcb_get_modifier_mapping_reply_t> reply(
        xcb_get_modifier_mapping_reply(m_connection, xcb_get_modifier_mapping(m_connection), nullptr));
    if (!reply)
        return 0;
    const xcb_keycode_t numLock = keycode(keysym::numLock);
    const xcb_keycode_t *map = xcb_get_modifier_mapping_keycodes(reply.get());
    // Each of the 8 modifier rows holds keycodes_per_modifier keycodes. Finding NumLock in row 4
    // (Mod2) gives the mask 1 << 4 = 0x10.
    for (int modifier = 0; modifier < 8; ++modifier) {
        for (int k = 0; k < reply->keycodes_per_modifier; ++k) {
            if (numLock != 0 && map[modifier * reply->keycodes_per_modifier + k] == numLock)
                return quint16(1u << modifier);
        }
    }
    return 0;
}

void DesktopUser::sync() const
{
    // Any reply forces a round trip, so the reply itself is discarded.
    std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
}

} // namespace tallowick::test
