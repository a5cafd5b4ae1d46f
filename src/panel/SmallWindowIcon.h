#pragma once

#include <QIcon>

namespace tallowick {

// The application's window icon at its smallest size only, for windows that show no icon: Qt
// renders a window's icon at every size it has and sends each to the X server whenever it makes
// the window, and menus and popovers get a new window at each opening. Null while the
// application has no icon.
QIcon smallWindowIcon();

} // namespace tallowick
