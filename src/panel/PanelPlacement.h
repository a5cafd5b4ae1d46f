#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

#include <optional>

namespace tallowick {

// The step of one keyboard nudge of the panel.
inline constexpr int panelNudgeStep = 30;

// The panel's top-left in global coordinates for the mouse point p and the visible frame of the
// screen under it (a null rect when there is no screen): the top-left at the pointer, pushed
// left and up so that the panel stays inside the frame. Where the panel is larger than the frame,
// its top edge and its right edge stay inside. Without a screen the top-left is (-width, 0).
QPoint panelTopLeft(QPoint p, QRect visibleFrame, QSize panelSize);

// The move for a key press: Shift+Super (other modifiers may be down too) with an arrow moves
// the panel one step that way; nothing for any other key.
std::optional<QPoint> nudgeOffset(int qtKey, Qt::KeyboardModifiers modifiers);

} // namespace tallowick
