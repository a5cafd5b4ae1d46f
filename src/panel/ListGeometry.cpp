/*
 * Pure layout arithmetic for the popover lists and their preview, with no widget state.
 */
#include "panel/ListGeometry.h"

#include <algorithm>

namespace tallowick {

qreal listHeight(qreal rowHeight, qreal padding, qsizetype rowCount, qreal maxHeight)
{
    const qreal stride = rowHeight + padding;
    // With stride 28 (24 + 4), four strides are 112, so the floor is 120, and a list of two rows
    // still gets 120.
    const qreal lower = std::min(std::max(4 * stride, qreal(120)), maxHeight);
    return std::min(std::max(stride * qreal(rowCount), lower), maxHeight);
}

int clampedRow(int current, int delta, int rowCount)
{
    return std::clamp(current + delta, 0, rowCount - 1);
}

bool previewOpensRight(qreal previewWidth, qreal margin, qreal spaceRight, qreal spaceLeft)
{
    return previewWidth + margin <= spaceRight || spaceLeft <= spaceRight;
}

qreal centredScrollOffset(qreal rowTop, qreal rowHeight, qreal viewportHeight, qreal contentHeight)
{
    qreal y = rowTop - (viewportHeight - rowHeight) / 2;
    y = std::max(y, qreal(0));
    // Content shorter than the viewport makes this negative; the last max brings the offset back
    // to 0.
    y = std::min(y, contentHeight - viewportHeight);
    return std::max(y, qreal(0));
}

} // namespace tallowick
