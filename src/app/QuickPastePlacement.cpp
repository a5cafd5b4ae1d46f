/*
 * Positions the quick-paste list from the pointer alone: the x axis is clamped against both edges
 * of the visible frame, and the y axis only flips the list above the pointer when it would
 * overflow the bottom.
 */
#include "app/QuickPastePlacement.h"

namespace tallowick {

namespace {
constexpr int kOffset = 16;
constexpr int kMargin = 4;
constexpr int kBelowPointerWhenAbove = 12;
} // namespace

QPoint quickPastePosition(QPoint mouse, QSize size, QRect visibleFrame)
{
    // The visible area's far edges, one past its last pixel.
    const int right = visibleFrame.x() + visibleFrame.width();
    const int bottom = visibleFrame.y() + visibleFrame.height();

    int x = mouse.x() - kOffset;
    if (x + size.width() > right)
        x = right - size.width() - kMargin;
    // This check runs after the right-edge fit. A list wider than the frame is therefore pinned 4
    // px from the left edge and overflows on the right.
    if (x < visibleFrame.x())
        x = visibleFrame.x() + kMargin;

    int y = mouse.y() - kOffset;
    if (y + size.height() > bottom - kMargin) {
        y = mouse.y() + kBelowPointerWhenAbove - size.height();
        if (y < visibleFrame.y())
            y = visibleFrame.y() + kMargin;
    }
    return {x, y};
}

} // namespace tallowick
