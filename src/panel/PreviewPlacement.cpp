#include "panel/PreviewPlacement.h"

#include "panel/ListGeometry.h"
#include "panel/Popover.h"

#include <algorithm>
#include <optional>

namespace tallowick {
namespace {

constexpr int kGap = Popover::gap;

// Low wins over high: a preview taller than the screen keeps its top on it.
int clamped(int value, int low, int high)
{
    return std::max(low, std::min(value, high));
}

bool fitsVertically(const QRect &frame, const QRect &available)
{
    return frame.top() >= available.top() && frame.bottom() <= available.bottom();
}

QRect keptOnScreenVertically(QRect frame, const QRect &available)
{
    frame.moveTop(clamped(frame.top(), available.top(), available.bottom() + 1 - frame.height()));
    return frame;
}

// The width a preview beside the list may take on that side.
int roomBeside(const PreviewSurroundings &around, bool right)
{
    const QRect &list = around.list;
    return (right ? around.available.right() - list.right() : list.left() - around.available.left()) - kGap;
}

// Slid up or down past the panel, whichever is nearer and stays on the screen; where it is when
// neither does.
QRect slidOffPanel(const QRect &frame, const QRect &available, const QRect &panel)
{
    if (!panel.isValid() || !frame.intersects(panel))
        return frame;
    QRect above = frame;
    above.moveBottom(panel.top() - 1 - kGap);
    QRect below = frame;
    below.moveTop(panel.bottom() + 1 + kGap);
    const bool aboveFits = fitsVertically(above, available);
    const bool belowFits = fitsVertically(below, available);
    if (aboveFits && belowFits)
        return frame.top() - above.top() <= below.top() - frame.top() ? above : below;
    if (aboveFits)
        return above;
    return belowFits ? below : frame;
}

// Level with its row but past the panel, on the same side, when the screen has the room there
// for at least the minimum width: the row and its preview stay side by side.
std::optional<QRect> pastPanel(QRect frame, bool right, const QRect &available, const QRect &panel, int minWidth)
{
    if (!panel.isValid() || !frame.intersects(panel))
        return frame;
    if (right) {
        const int left = std::max(frame.left(), panel.right() + 1 + kGap);
        const int room = available.right() + 1 - left;
        if (room < minWidth)
            return std::nullopt;
        frame.setWidth(std::min(frame.width(), room));
        frame.moveLeft(left);
    } else {
        const int rightEdge = std::min(frame.right(), panel.left() - 1 - kGap);
        const int room = rightEdge + 1 - available.left();
        if (room < minWidth)
            return std::nullopt;
        frame.setWidth(std::min(frame.width(), room));
        frame.moveRight(rightEdge);
    }
    return frame;
}

// Above or below the list, on the panel's side first (there it covers the panel, not the rows):
// whole where it fits; else shortened to the room there, but no shorter than its least height;
// else shortened to the larger room anyway: a short preview still scrolls, one over the list
// hides the rows it shows.
QRect overThePanel(const PreviewSurroundings &around, QSize size, int minHeight)
{
    const QRect &list = around.list;
    const QRect &available = around.available;
    size.setWidth(std::min(size.width(), available.width()));
    const int left =
        clamped(list.center().x() - size.width() / 2, available.left(), available.right() + 1 - size.width());
    const auto room = [&](bool below) {
        return below ? available.bottom() - list.bottom() - kGap : list.top() - kGap - available.top();
    };
    const auto inRoom = [&](bool below, int height) {
        height = std::min(height, size.height());
        return QRect(left, below ? list.bottom() + 1 + kGap : list.top() - kGap - height, size.width(), height);
    };
    const bool panelBelow = around.panel.isValid()
        ? around.panel.center().y() > list.center().y()
        : room(true) >= room(false);
    for (const int least : {size.height(), minHeight}) {
        for (const bool below : {panelBelow, !panelBelow}) {
            if (room(below) >= least)
                return inRoom(below, room(below));
        }
    }
    const bool below = room(true) >= room(false);
    return room(below) > 0 ? inRoom(below, room(below)) : keptOnScreenVertically(inRoom(below, minHeight), available);
}

// Against the list on one side, narrowed to the room there, level with the row where the screen
// allows.
QRect besideList(const PreviewSurroundings &around, QSize size, bool right, int rowCentreY)
{
    const QRect &list = around.list;
    size.setWidth(std::min(size.width(), roomBeside(around, right)));
    const int left = right ? list.right() + 1 + kGap : list.left() - kGap - size.width();
    return keptOnScreenVertically(QRect(QPoint(left, rowCentreY - size.height() / 2), size), around.available);
}

// Whether the preview of every row, on that side, stays clear of the panel.
bool clearOfPanelForEveryRow(const PreviewSurroundings &around, QSize size, bool right)
{
    const QRect first = besideList(around, size, right, around.list.top());
    const QRect last = besideList(around, size, right, around.list.bottom());
    return !around.panel.isValid() || !first.united(last).intersects(around.panel);
}

} // namespace

QRect previewFrame(const PreviewSurroundings &around, const PreviewMeasures &preview)
{
    const QRect &list = around.list;
    const QRect &available = around.available;
    const QSize &size = preview.size;
    if (!available.isValid())
        return {QPoint(list.right() + 1 + kGap, around.rowCentreY - size.height() / 2), size};
    const bool preferred = previewOpensRight(size.width(), preview.margin, available.right() - list.right(),
                                             list.left() - available.left());
    // Where the preferred side lacks the least width, so does the other: the preferred one has
    // the more room unless the preview fits there whole.
    if (roomBeside(around, preferred) < preview.minWidth)
        return overThePanel(around, size, preview.minHeight);
    // The other side when only there every row's preview stands against the list, clear of the
    // panel: the preview then keeps to the list and to one side while the user goes through it.
    bool right = preferred;
    if (!clearOfPanelForEveryRow(around, size, preferred) && roomBeside(around, !preferred) >= preview.minWidth
        && clearOfPanelForEveryRow(around, size, !preferred))
        right = !preferred;
    const QRect beside = besideList(around, size, right, around.rowCentreY);
    if (const std::optional<QRect> level = pastPanel(beside, right, available, around.panel, preview.minWidth))
        return *level;
    return slidOffPanel(beside, available, around.panel);
}

} // namespace tallowick
