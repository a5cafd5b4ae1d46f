#pragma once

#include <QFont>

namespace tallowick {

// Every type size of the panel, its popovers and dialogs is given in logical pixels, the points
// of the original layout at 96 dpi. Text then scales with the screen's device pixel ratio as
// every other size does; a point size would follow the font DPI on its own and leave the text
// out of step with the buttons around it.
inline QFont pixelFont(QFont font, double pixelSize)
{
    font.setPixelSize(qRound(pixelSize));
    return font;
}

inline QFont semiboldPixelFont(QFont font, double pixelSize)
{
    font.setPixelSize(qRound(pixelSize));
    font.setWeight(QFont::DemiBold);
    return font;
}

} // namespace tallowick
