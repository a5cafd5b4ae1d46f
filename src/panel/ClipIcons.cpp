/*
 * Image helpers for the quick-paste list: a symbol name per content type, a theme icon picked from
 * a file name's extension, and a thumbnail decoded from raw bytes at a bounded size.
 */
#include "panel/ClipIcons.h"

#include "panel/DisplayText.h"

#include <QBuffer>
#include <QImageReader>
#include <QMimeDatabase>

namespace tallowick {

QString clipSymbolName(ClipItem::ContentType type)
{
    switch (type) {
    case ClipItem::ContentType::text:
        return QStringLiteral("doc.text");
    case ClipItem::ContentType::image:
        return QStringLiteral("photo");
    case ClipItem::ContentType::file:
        return QStringLiteral("doc");
    case ClipItem::ContentType::url:
        return QStringLiteral("link");
    case ClipItem::ContentType::other:
        break;
    }
    // other, and any value the switch does not list, fall through to the grid symbol.
    return QStringLiteral("square.grid.2x2");
}

QIcon fileTypeIcon(const QString &path)
{
    static const QMimeDatabase database;
    // Only the last path component is matched, and by extension alone.
    const QMimeType type = database.mimeTypeForFile(lastPathComponent(path), QMimeDatabase::MatchExtension);
    const QIcon icon = QIcon::fromTheme(type.iconName());
    // Falls back to the generic icon of the type's family.
    return icon.isNull() ? QIcon::fromTheme(type.genericIconName()) : icon;
}

QImage decodedThumbnail(const QByteArray &bytes, QSize box)
{
    QBuffer buffer;
    buffer.setData(bytes);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    // Bytes whose size the reader cannot read give an invalid size and end here as a null image.
    if (!size.isValid() || size.isEmpty())
        return {};
    if (size.width() > box.width() || size.height() > box.height())
        reader.setScaledSize(size.scaled(box, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    return reader.read();
}

} // namespace tallowick
