#include "app/TrayIcon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace tallowick {

namespace {

constexpr int kSizes[] = {16, 22, 24, 32, 48};

// Drawn on a 24 × 24 grid and scaled, so every size keeps the same shape.
QPixmap drawGlyph(int size)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(size / 24.0, size / 24.0);

    const QColor fill(0xdd, 0xdd, 0xdd);
    const QColor ink(0x26, 0x26, 0x26);
    QPen outline(ink, 1.6);
    outline.setJoinStyle(Qt::RoundJoin);

    painter.setPen(outline);
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(4, 3.5, 16, 19), 2.5, 2.5);
    // The clip at the top.
    painter.drawRoundedRect(QRectF(8, 1.5, 8, 4.5), 1.5, 1.5);

    // A four-pointed spark on the board: the assistant's mark.
    QPainterPath spark;
    const QPointF c(12, 14);
    spark.moveTo(c.x(), c.y() - 5);
    spark.quadTo(c.x() + 0.8, c.y() - 0.8, c.x() + 5, c.y());
    spark.quadTo(c.x() + 0.8, c.y() + 0.8, c.x(), c.y() + 5);
    spark.quadTo(c.x() - 0.8, c.y() + 0.8, c.x() - 5, c.y());
    spark.quadTo(c.x() - 0.8, c.y() - 0.8, c.x(), c.y() - 5);
    painter.setPen(Qt::NoPen);
    painter.setBrush(ink);
    painter.drawPath(spark);
    return pixmap;
}

} // namespace

QIcon trayIcon()
{
    QIcon icon;
    for (int size : kSizes)
        icon.addPixmap(drawGlyph(size));
    return icon;
}

} // namespace tallowick
