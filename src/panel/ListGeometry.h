#pragma once

#include <QtGlobal>

namespace tallowick {

// Height of a popover list: one stride (row height + padding) per row, at least four strides or
// 120 points, at most maxHeight.
qreal listHeight(qreal rowHeight, qreal padding, qsizetype rowCount, qreal maxHeight);

// current + delta kept within 0 ... rowCount - 1 (rowCount must be positive).
int clampedRow(int current, int delta, int rowCount);

// Whether a preview of previewWidth (plus margin) opens to the right of a row: when it fits
// there, or when the left side offers no more room than the right.
bool previewOpensRight(qreal previewWidth, qreal margin, qreal spaceRight, qreal spaceLeft);

// The scroll offset that centres a row in a viewport, kept within the scrollable range.
qreal centredScrollOffset(qreal rowTop, qreal rowHeight, qreal viewportHeight, qreal contentHeight);

} // namespace tallowick
