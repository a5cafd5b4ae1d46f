#include "platform/x11/X11Beeper.h"

// X11 headers come after every Qt header: their macros clash with Qt's names.
#include "platform/x11/XcbSupport.h"

namespace tallowick {

void X11Beeper::beep()
{
    if (xcb_connection_t *connection = xcb::qtConnection()) {
        xcb_bell(connection, 0); // the user's configured volume
        xcb_flush(connection);
    }
}

} // namespace tallowick
