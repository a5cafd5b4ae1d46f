#pragma once

#include <QIcon>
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

} // namespace tallowick
