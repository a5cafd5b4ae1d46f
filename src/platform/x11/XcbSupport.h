#pragma once

// Shared by the X11 backends; include after every Qt header.
#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <optional>

namespace tallowick::xcb {

struct FreeDeleter {
    void operator()(void *p) const { std::free(p); }
};
// An xcb reply (or any malloc'ed xcb result), freed when it goes.
template <typename T>
using Reply = std::unique_ptr<T, FreeDeleter>;

// Qt's own X connection, or null when the program does not run on the xcb platform.
xcb_connection_t *qtConnection();
xcb_window_t rootWindow(xcb_connection_t *connection);
// XCB_ATOM_NONE when the server knows no atom of that name (and it is not to be created) or
// cannot be asked.
xcb_atom_t internAtom(xcb_connection_t *connection, const char *name, bool onlyIfExists = true);
Reply<xcb_get_property_reply_t> property(xcb_connection_t *connection, xcb_window_t window, xcb_atom_t name,
                                         xcb_atom_t type, uint32_t longs);
// The first 32-bit value of a property of that type, or nothing.
std::optional<uint32_t> cardinalProperty(xcb_connection_t *connection, xcb_window_t window, xcb_atom_t name,
                                         xcb_atom_t type);

} // namespace tallowick::xcb
