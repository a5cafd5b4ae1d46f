#pragma once

#include <QIcon>
#include <QString>

namespace tallowick {

// The icon for one of our symbol names ("doc.text", "chevron.down", ...): the icon theme's icon
// of the same meaning, else the style's built-in one. A name we do not know gives a null icon,
// and its user shows no image.
QIcon symbolImage(const QString &symbolName);

// The freedesktop icon-theme name that stands for a symbol name; empty for an unknown name.
QString themeIconName(const QString &symbolName);

} // namespace tallowick
