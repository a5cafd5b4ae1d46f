#include "panel/Popover.h"

#include <QList>

#include <algorithm>
#include <optional>

namespace tallowick {
namespace {

constexpr int kGap = Popover::gap;

QRect besideAnchor(const QRect &anchor, const QSize &size, Popover::Edge edge)
{
    const QPoint center = anchor.center();
    switch (edge) {
    case Popover::Edge::left:
        return {QPoint(anchor.left() - kGap - size.width(), center.y() - size.height() / 2), size};
    case Popover::Edge::right:
        return {QPoint(anchor.right() + 1 + kGap, center.y() - size.height() / 2), size};
    case Popover::Edge::top:
        return {QPoint(center.x() - size.width() / 2, anchor.top() - kGap - size.height()), size};
    case Popover::Edge::bottom:
        return {QPoint(center.x() - size.width() / 2, anchor.bottom() + 1 + kGap), size};
    }
    return {};
}

Popover::Edge opposite(Popover::Edge edge)
{
    switch (edge) {
    case Popover::Edge::left:
        return Popover::Edge::right;
    case Popover::Edge::right:
        return Popover::Edge::left;
    case Popover::Edge::top:
        return Popover::Edge::bottom;
    case Popover::Edge::bottom:
        return Popover::Edge::top;
    }
    return edge;
}

// How far the rectangle reaches past the available area along the axis that the edge moves it.
int overhang(const QRect &rect, Popover::Edge edge, const QRect &available)
{
    switch (edge) {
    case Popover::Edge::left:
        return std::max(0, available.left() - rect.left());
    case Popover::Edge::right:
        return std::max(0, rect.right() - available.right());
    case Popover::Edge::top:
        return std::max(0, available.top() - rect.top());
    case Popover::Edge::bottom:
        return std::max(0, rect.bottom() - available.bottom());
    }
    return 0;
}

int clamped(int value, int low, int high)
{
    // A popover larger than the screen keeps its left or top edge on the screen.
    return std::max(low, std::min(value, high));
}

bool isVertical(Popover::Edge edge)
{
    return edge == Popover::Edge::top || edge == Popover::Edge::bottom;
}

// The rectangle beside the anchor, slid along the anchor's side to stay on the screen.
QRect besideAnchorOnScreen(const QRect &anchor, const QSize &size, Popover::Edge edge, const QRect &available)
{
    QRect rect = besideAnchor(anchor, size, edge);
    if (isVertical(edge))
        rect.moveLeft(clamped(rect.left(), available.left(), available.right() + 1 - size.width()));
    else
        rect.moveTop(clamped(rect.top(), available.top(), available.bottom() + 1 - size.height()));
    return rect;
}

// Where a popover on this side of its anchor may go without covering the window it serves:
// where it is, moved on past that window, or slid along the anchor's side off it; the nearest
// that lies on the screen. Nothing when every one of them leaves the screen.
std::optional<QRect> clearOf(const QRect &anchor, const QSize &size, Popover::Edge edge, const QRect &available,
                             const QRect &keepClear)
{
    const QRect base = besideAnchorOnScreen(anchor, size, edge, available);
    QList<QRect> candidates{base};
    if (keepClear.isValid() && base.intersects(keepClear)) {
        QRect past = base;
        switch (edge) {
        case Popover::Edge::left:
            past.moveRight(keepClear.left() - 1 - kGap);
            break;
        case Popover::Edge::right:
            past.moveLeft(keepClear.right() + 1 + kGap);
            break;
        case Popover::Edge::top:
            past.moveBottom(keepClear.top() - 1 - kGap);
            break;
        case Popover::Edge::bottom:
            past.moveTop(keepClear.bottom() + 1 + kGap);
            break;
        }
        QRect before = base;
        QRect after = base;
        if (isVertical(edge)) {
            before.moveRight(keepClear.left() - 1 - kGap);
            after.moveLeft(keepClear.right() + 1 + kGap);
        } else {
            before.moveBottom(keepClear.top() - 1 - kGap);
            after.moveTop(keepClear.bottom() + 1 + kGap);
        }
        candidates = {past, before, after};
    }
    std::optional<QRect> nearest;
    int nearestDistance = 0;
    for (const QRect &candidate : std::as_const(candidates)) {
        if (!available.contains(candidate) || (keepClear.isValid() && candidate.intersects(keepClear)))
            continue;
        const int distance = (candidate.topLeft() - base.topLeft()).manhattanLength();
        if (!nearest || distance < nearestDistance) {
            nearest = candidate;
            nearestDistance = distance;
        }
    }
    return nearest;
}

} // namespace

QRect Popover::placement(const QRect &anchor, const QSize &size, Edge preferredEdge, const QRect &available,
                         const QRect &keepClear)
{
    if (!available.isValid())
        return besideAnchor(anchor, size, preferredEdge);
    for (const Edge edge : {preferredEdge, opposite(preferredEdge)}) {
        if (const std::optional<QRect> rect = clearOf(anchor, size, edge, available, keepClear))
            return *rect;
    }
    // Neither side has room: the side that leaves less of it off the screen, kept on the screen.
    QRect rect = besideAnchor(anchor, size, preferredEdge);
    const int preferredOverhang = overhang(rect, preferredEdge, available);
    if (preferredOverhang > 0) {
        const Edge other = opposite(preferredEdge);
        const QRect flipped = besideAnchor(anchor, size, other);
        if (overhang(flipped, other, available) < preferredOverhang)
            rect = flipped;
    }
    rect.moveLeft(clamped(rect.left(), available.left(), available.right() + 1 - size.width()));
    rect.moveTop(clamped(rect.top(), available.top(), available.bottom() + 1 - size.height()));
    return rect;
}

} // namespace tallowick
