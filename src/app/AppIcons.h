#pragma once

#include <QIcon>

namespace tallowick {

// Both come from one drawing, a clipboard with a spark.

// The tray symbol: the drawing in the palette's text colour with a rim of its window colour, so
// that it reads on light and on dark panels alike and follows the appearance.
QIcon trayIcon();

// The application's icon, for our windows and alerts: the drawing in white on a coloured tile, at
// the sizes window managers and task bars ask for.
QIcon applicationIcon();

} // namespace tallowick
