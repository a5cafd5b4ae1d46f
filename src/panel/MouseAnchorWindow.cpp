/*
 * Wraps a global point in a 1 × 1 rect; atMouse reads the cursor once.
 */
#include "panel/MouseAnchorWindow.h"

#include <QCursor>

namespace tallowick {

MouseAnchorWindow::MouseAnchorWindow(const QPoint &globalPosition)
    : m_rect(globalPosition, QSize(1, 1))
{
}

MouseAnchorWindow MouseAnchorWindow::atMouse()
{
    return MouseAnchorWindow(QCursor::pos());
}

} // namespace tallowick
