/*
 * Small helpers for the X11 backends over xcb: they find Qt's own X connection, the root window,
 * atoms by name and window properties. A failed or absent reply becomes XCB_ATOM_NONE, a null
 * Reply or nothing. Each call waits for its reply at once, so it blocks the calling thread for one
 * round trip to the server.
 */
#include <QByteArray>
#include <QGuiApplication>


#include "platform/x11/XcbSupport.h"

namespace tallowick::xcb {

xcb_connection_t *qtConnection()
{
    const auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_window_t rootWindow(xcb_connection_t *connection)
{
    // Only the first screen of the setup is used.
    return xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
}

xcb_atom_t internAtom(xcb_connection_t *connection, const char *name, bool onlyIfExists)
{
    const Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, onlyIfExists, uint16_t(qstrlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

Reply<xcb_get_property_reply_t> property(xcb_connection_t *connection, xcb_window_t window, xcb_atom_t name,
                                         xcb_atom_t type, uint32_t longs)
{
    return Reply<xcb_get_property_reply_t>(xcb_get_property_reply(
        connection, xcb_get_property(connection, false, window, name, type, 0, longs), nullptr));
}

std::optional<uint32_t> cardinalProperty(xcb_connection_t *connection, xcb_window_t window, xcb_atom_t name,
                                         xcb_atom_t type)
{
    if (name == XCB_ATOM_NONE)
        return std::nullopt;
    const auto reply = property(connection, window, name, type, 1);
    // When the property has another type, the server answers with that type and no value, so the
    // type check rejects it. Format 32 and at least four bytes keep the read of one uint32_t
    // inside the value.
    if (!reply || reply->type != type || reply->format != 32
        || xcb_get_property_value_length(reply.get()) < int(sizeof(uint32_t)))
        return std::nullopt;
    return *static_cast<const uint32_t *>(xcb_get_property_value(reply.get()));
}

} // namespace tallowick::xcb
