/*
 * Builds a one-size icon from the application's window icon, choosing the smallest area; for sizes
 * 16x16, 32x32 and 48x48 it keeps 16x16.
 */
#include "panel/SmallWindowIcon.h"

#include <QGuiApplication>

#include <algorithm>

namespace tallowick {

QIcon smallWindowIcon()
{
    const QIcon icon = QGuiApplication::windowIcon();
    const QList<QSize> sizes = icon.availableSizes();
    if (sizes.isEmpty())
        return {};
    const QSize smallest = *std::min_element(sizes.begin(), sizes.end(), [](const QSize &a, const QSize &b) {
        return a.width() * a.height() < b.width() * b.height();
    });
    return QIcon(icon.pixmap(smallest));
}

} // namespace tallowick
