#pragma once

#include <QIcon>

namespace tallowick {

// The tray symbol: a clipboard with a spark, drawn at the sizes tray hosts ask for. A light glyph
// with a dark outline, so that it reads on light and on dark panels alike.
QIcon trayIcon();

} // namespace tallowick
