#pragma once

#include <QRect>
#include <QSize>

namespace tallowick {

// What a preview beside a list is placed among, in global coordinates.
struct PreviewSurroundings {
    QRect list; // the list's window
    int rowCentreY = 0; // the row the preview shows
    QRect available; // the screen's available area; null when there is no screen
    QRect panel; // the window the list serves; null when there is none
};

// The preview's own measures: its full size, the room beyond its width that the right side must
// offer to be taken, and the least width and height it may be cut to and still read well.
struct PreviewMeasures {
    QSize size;
    int margin = 0;
    int minWidth = 0;
    int minHeight = 0;
};

// The frame of a preview beside its list, never over it. The right side when the preview fits
// there with the margin to spare or the left offers no more room, else the left, unless only the
// other side keeps every row's preview clear of the panel; against the list, narrowed to the room
// on that side but never below the least width, centred on the row and kept on the screen and off
// the panel: past it on the same side where the screen has the room, else above or below it.
// When no side has the least width, the preview goes above or below the list, over the panel
// rather than over the rows, shortened where the room there is short.
QRect previewFrame(const PreviewSurroundings &around, const PreviewMeasures &preview);

} // namespace tallowick
