/*
 * Draws both icons from one named symbol drawing: the tray icon straight from its outlined image,
 * the application icon as a coloured rounded tile holding the white symbol at each listed size.
 */
#include "app/AppIcons.h"

#include "panel/SymbolDrawing.h"
#include "panel/SymbolImages.h"

#include <QPainter>
#include <QPixmap>

namespace tallowick {

namespace {

const QString kDrawing = QStringLiteral("tallowick");
constexpr int kSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};

QPixmap tile(int size)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x2f, 0x6f, 0xb3));
    // For size 64: corner radius 14.08, inset 10, symbol drawn at 44 by 44.
    const qreal radius = size * 0.22;
    painter.drawRoundedRect(QRectF(0, 0, size, size), radius, radius);
    // Integer division: size 16 gives inset 2 and a 12 by 12 symbol.
    const int inset = size / 6;
    painter.drawImage(inset, inset, tintedSymbol(kDrawing, QSize(size - 2 * inset, size - 2 * inset), Qt::white));
    return pixmap;
}

} // namespace

QIcon trayIcon()
{
    return outlinedSymbolImage(kDrawing);
}

QIcon applicationIcon()
{
    QIcon icon;
    for (int size : kSizes)
        icon.addPixmap(tile(size));
    return icon;
}

} // namespace tallowick
