#include "panel/SymbolDrawing.h"

#include <QDir>
#include <QSet>
#include <QPainter>
#include <QSvgRenderer>

namespace tallowick {
namespace {

QString resourcePath(const QString &symbolName)
{
    return QStringLiteral(":/symbols/") + symbolName + QStringLiteral(".svg");
}

} // namespace

bool isKnownSymbol(const QString &symbolName)
{
    // The drawings are built into the program, so their names are read once; a resource lookup
    // per item was a fifth of a tray menu's rebuild.
    static const QSet<QString> known = [] {
        QSet<QString> names;
        for (const QString &file : QDir(QStringLiteral(":/symbols")).entryList({QStringLiteral("*.svg")}, QDir::Files))
            names.insert(file.chopped(4));
        return names;
    }();
    return known.contains(symbolName);
}

QImage tintedSymbol(const QString &symbolName, QSize pixelSize, const QColor &tint)
{
    if (!isKnownSymbol(symbolName) || pixelSize.isEmpty())
        return {};
    QSvgRenderer renderer(resourcePath(symbolName));
    if (!renderer.isValid())
        return {};
    QImage image(pixelSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    const QSizeF fitted = renderer.defaultSize().scaled(pixelSize, Qt::KeepAspectRatio);
    const QPointF corner((pixelSize.width() - fitted.width()) / 2, (pixelSize.height() - fitted.height()) / 2);
    renderer.render(&painter, QRectF(corner, fitted));
    // The drawing gives the shape; the colour is the caller's.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), tint);
    return image;
}

QColor symbolTint(const QPalette &palette, QIcon::Mode mode)
{
    switch (mode) {
    case QIcon::Disabled:
        return palette.color(QPalette::Disabled, QPalette::WindowText);
    case QIcon::Selected:
        return palette.color(QPalette::Active, QPalette::HighlightedText);
    case QIcon::Normal:
    case QIcon::Active:
        break;
    }
    return palette.color(QPalette::Active, QPalette::WindowText);
}

} // namespace tallowick
