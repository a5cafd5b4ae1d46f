#pragma once

#include <QString>

namespace tallowick {

// One-line titles show white space visibly, in this order: carriage return "↩︎", line feed "⏎",
// tab "⇥", space "·".
QString visibleWhiteSpace(const QString &text);

// A tooltip that shows outside text literally: Qt guesses rich text in tooltips, so the text is
// escaped and its line breaks become <br>.
QString plainToolTip(const QString &text);

} // namespace tallowick
