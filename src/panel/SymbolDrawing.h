#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QPalette>
#include <QString>

namespace tallowick {

// Whether the name is one of our own symbols, kept in the program's resources.
bool isKnownSymbol(const QString &symbolName);

// The symbol drawn in one colour, fitted and centred in an image of pixelSize; a null image for a
// name we do not know.
QImage tintedSymbol(const QString &symbolName, QSize pixelSize, const QColor &tint);

// The colour a symbol is painted in for the mode: the text colour, the disabled text colour, or
// the highlighted text colour for a selected (highlighted) item.
QColor symbolTint(const QPalette &palette, QIcon::Mode mode);

} // namespace tallowick
