#pragma once

#include <QPoint>
#include <QRect>

namespace tallowick {

// The one-point place at the mouse that the quick-paste list points from. A popover anchors to
// a rectangle on the screen, so no invisible window is needed for it.
class MouseAnchorWindow {
public:
    explicit MouseAnchorWindow(const QPoint &globalPosition);
    // At the mouse pointer's current position.
    static MouseAnchorWindow atMouse();

    // 1 × 1 at the position, in global coordinates.
    QRect anchorRect() const { return m_rect; }

private:
    QRect m_rect;
};

} // namespace tallowick
