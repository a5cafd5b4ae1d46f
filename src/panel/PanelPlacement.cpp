#include "panel/PanelPlacement.h"

#include <algorithm>

namespace tallowick {

QPoint panelTopLeft(QPoint p, QRect visibleFrame, QSize panelSize)
{
    // QRect::right() and bottom() are the last pixel inside; the edges are one further. The
    // maximum is taken first, so a panel wider (taller) than the frame ends at its right edge
    // (starts at its top edge).
    const int rightEdge = visibleFrame.x() + visibleFrame.width();
    const int bottomEdge = visibleFrame.y() + visibleFrame.height();
    const int x = std::min(std::max(p.x(), visibleFrame.x()), rightEdge - panelSize.width());
    const int y = std::max(std::min(p.y(), bottomEdge - panelSize.height()), visibleFrame.y());
    return {x, y};
}

std::optional<QPoint> nudgeOffset(int qtKey, Qt::KeyboardModifiers modifiers)
{
    if (!modifiers.testFlags(Qt::ShiftModifier | Qt::MetaModifier))
        return std::nullopt;
    switch (qtKey) {
    case Qt::Key_Left:
        return QPoint(-panelNudgeStep, 0);
    case Qt::Key_Right:
        return QPoint(panelNudgeStep, 0);
    case Qt::Key_Up:
        return QPoint(0, -panelNudgeStep);
    case Qt::Key_Down:
        return QPoint(0, panelNudgeStep);
    default:
        return std::nullopt;
    }
}

} // namespace tallowick
