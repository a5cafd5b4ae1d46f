#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

namespace tallowick {

// Where the quick-paste list's top-left corner goes, in global coordinates (y grows downwards),
// for a list of the given size opened with the pointer at mouse on a screen whose visible area is
// visibleFrame. It hangs below the pointer, its top 16 px above it, kept 4 px inside the visible
// area at the sides; when its bottom would come within 4 px of the visible bottom it extends
// upwards instead, its bottom 12 px below the pointer.
QPoint quickPastePosition(QPoint mouse, QSize size, QRect visibleFrame);

} // namespace tallowick
