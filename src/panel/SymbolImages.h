#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QPalette>
#include <QString>

namespace tallowick {

// Our own symbols ("doc.text", "chevron.down", ...): one monochrome drawing each, kept in the
// program's resources. Their icons take the application palette's text colour each time they are
// painted, so they follow a change of appearance and grey out when disabled. A name we do not
// know gives a null icon, and its user shows no image.
QIcon symbolImage(const QString &symbolName);

// The same, with a rim in the palette's window colour around the strokes: for places whose
// background is not ours, such as the desktop's tray.
QIcon outlinedSymbolImage(const QString &symbolName);

// The symbol drawn in one colour, fitted and centred in an image of pixelSize; a null image for a
// name we do not know.
QImage tintedSymbol(const QString &symbolName, QSize pixelSize, const QColor &tint);

// The colour a symbol is painted in for the mode: the text colour, the disabled text colour, or
// the highlighted text colour for a selected (highlighted) item.
QColor symbolTint(const QPalette &palette, QIcon::Mode mode);

} // namespace tallowick
