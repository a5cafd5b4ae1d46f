#include "panel/SymbolIconEngine.h"

#include "panel/SymbolDrawing.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPixmapCache>

#include <algorithm>

namespace tallowick {

SymbolIconEngine::SymbolIconEngine(QString symbolName, Outline outline)
    : m_symbolName(std::move(symbolName)), m_outline(outline)
{
}

void SymbolIconEngine::paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state)
{
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatio() : 1.0;
    QPixmap pixmap = this->pixmap((QSizeF(rect.size()) * ratio).toSize(), mode, state);
    pixmap.setDevicePixelRatio(ratio);
    painter->drawPixmap(rect, pixmap);
}

QPixmap SymbolIconEngine::pixmap(const QSize &size, QIcon::Mode mode, QIcon::State)
{
    if (size.isEmpty())
        return {};
    // Menus and buttons ask for the same few pictures on every paint; the key holds the colours,
    // so a change of palette draws afresh.
    const QPalette palette = QGuiApplication::palette();
    const QString cacheKey = QStringLiteral("tallowick.symbol/%1/%2/%3x%4/%5/%6")
                                 .arg(m_symbolName)
                                 .arg(int(m_outline))
                                 .arg(size.width())
                                 .arg(size.height())
                                 .arg(symbolTint(palette, mode).rgba())
                                 .arg(palette.color(QPalette::Window).rgba());
    QPixmap pixmap;
    if (QPixmapCache::find(cacheKey, &pixmap))
        return pixmap;
    pixmap = QPixmap::fromImage(render(size, mode));
    QPixmapCache::insert(cacheKey, pixmap);
    return pixmap;
}

QImage SymbolIconEngine::render(QSize pixelSize, QIcon::Mode mode) const
{
    const QPalette palette = QGuiApplication::palette();
    const QColor ink = symbolTint(palette, mode);
    if (m_outline == Outline::none)
        return tintedSymbol(m_symbolName, pixelSize, ink);

    // The rim: the shape in the window colour, moved a little in every direction, under the
    // shape itself; it keeps the symbol apart from a background of any colour.
    const int rim = std::max(1, std::min(pixelSize.width(), pixelSize.height()) / 16);
    const QSize inner = pixelSize - QSize(2 * rim, 2 * rim);
    const QImage shadow = tintedSymbol(m_symbolName, inner, palette.color(QPalette::Active, QPalette::Window));
    QImage image(pixelSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    for (int dx = -rim; dx <= rim; dx += rim) {
        for (int dy = -rim; dy <= rim; dy += rim)
            painter.drawImage(rim + dx, rim + dy, shadow);
    }
    painter.drawImage(rim, rim, tintedSymbol(m_symbolName, inner, ink));
    return image;
}

QIconEngine *SymbolIconEngine::clone() const
{
    return new SymbolIconEngine(m_symbolName, m_outline);
}

QString SymbolIconEngine::key() const
{
    return QStringLiteral("tallowick.symbol");
}

} // namespace tallowick
