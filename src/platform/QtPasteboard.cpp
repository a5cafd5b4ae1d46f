#include "platform/QtPasteboard.h"

#include "platform/PasteboardTypes.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace tallowick {

namespace {

const QString kUriList = QStringLiteral("text/uri-list");

// Targets that describe the selection rather than offer its contents.
bool isMetaTarget(const QString &format)
{
    static const QStringList metaTargets{
        QStringLiteral("TARGETS"),  QStringLiteral("TIMESTAMP"), QStringLiteral("MULTIPLE"),
        QStringLiteral("SAVE_TARGETS"), QStringLiteral("DELETE"), QStringLiteral("application/x-qt-image"),
    };
    return metaTargets.contains(format);
}

bool isFileUri(const QByteArray &uri)
{
    return uri.size() >= 5 && uri.first(5).compare("file:", Qt::CaseInsensitive) == 0;
}

// A text/uri-list (one URI a line, "#" starts a comment) offers its first file URI as a file URL
// and its first other URI as a URL.
void appendUriList(PasteboardItem &item, const QByteArray &list)
{
    std::optional<QByteArray> fileUri;
    std::optional<QByteArray> otherUri;
    for (const QByteArray &line : list.split('\n')) {
        const QByteArray uri = line.trimmed();
        if (uri.isEmpty() || uri.startsWith('#'))
            continue;
        std::optional<QByteArray> &slot = isFileUri(uri) ? fileUri : otherUri;
        if (!slot)
            slot = uri;
    }
    if (fileUri)
        item.representations.append({uti::fileURL, *fileUri});
    if (otherUri)
        item.representations.append({uti::url, *otherUri});
}

std::optional<PasteboardItem> readFirstItem()
{
    const QMimeData *mime = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    if (!mime)
        return std::nullopt;
    PasteboardItem item;
    for (const QString &format : mime->formats()) {
        if (isMetaTarget(format))
            continue;
        const QByteArray data = mime->data(format);
        if (data.isNull())
            continue;
        if (format == kUriList)
            appendUriList(item, data);
        else
            item.representations.append({typeIdentifierForMimeType(format), data});
    }
    if (item.representations.isEmpty())
        return std::nullopt;
    return item;
}

} // namespace

QtPasteboard::QtPasteboard(QObject *parent) : QObject(parent)
{
    connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, [this] { ++m_changeCount; });
}

qint64 QtPasteboard::changeCount() const
{
    return m_changeCount;
}

std::optional<PasteboardItem> QtPasteboard::firstItem()
{
    if (m_readAtCount != m_changeCount) {
        m_lastRead = readFirstItem();
        m_readAtCount = m_changeCount;
    }
    return m_lastRead;
}

// The X11 clipboard holds one item, so the items are merged into one: URLs of every item go
// into one text/uri-list, and each other type is offered with the data of the first item that has it.
void QtPasteboard::writeItems(const QList<PasteboardItem> &items)
{
    auto *mime = new QMimeData;
    QByteArray uriList;
    for (const PasteboardItem &item : items) {
        for (const PasteboardRepresentation &representation : item.representations) {
            if (representation.type == uti::fileURL || representation.type == uti::url) {
                uriList += representation.data.trimmed() + "\r\n";
                mime->setData(kUriList, uriList);
                continue;
            }
            const QString format = mimeTypeForTypeIdentifier(representation.type);
            if (!mime->hasFormat(format))
                mime->setData(format, representation.data);
        }
    }
    QGuiApplication::clipboard()->setMimeData(mime, QClipboard::Clipboard);
}

void QtPasteboard::clear()
{
    QGuiApplication::clipboard()->clear(QClipboard::Clipboard);
}

} // namespace tallowick
