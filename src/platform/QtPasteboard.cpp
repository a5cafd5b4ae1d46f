/*
 * Reads and writes the desktop CLIPBOARD through QClipboard. The constructor counts each
 * dataChanged signal and then calls the installed handler, so the handler always sees the new
 * count. firstItem turns the clipboard's formats into one PasteboardItem, but only when the count
 * has moved since the last read, and otherwise returns the cached item. writeItems and
 * writeSelection merge their items into a single QMimeData before handing it to QClipboard.
 */
#include "platform/QtPasteboard.h"

#include "platform/PasteboardTypes.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace tallowick {

namespace {

// Converts every offered format except the meta targets, so one clipboard owner gives one item
// that holds all its representations.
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
        // A null array means the owner gave nothing for this format, so the format is skipped. An
        // empty but non-null array is still added.
        if (data.isNull())
            continue;
        appendMimeRepresentation(item, format, data);
    }
    // No usable format yields no item rather than an item with no representations.
    if (item.representations.isEmpty())
        return std::nullopt;
    return item;
}

} // namespace

QtPasteboard::QtPasteboard(QObject *parent) : QObject(parent)
{
    connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, [this] {
        ++m_changeCount;
        if (m_changeHandler)
            m_changeHandler();
    });
}

bool QtPasteboard::reportsChanges() const
{
    return true;
}

void QtPasteboard::setChangeHandler(ChangeHandler handler)
{
    m_changeHandler = std::move(handler);
}

qint64 QtPasteboard::changeCount() const
{
    return m_changeCount;
}

std::optional<PasteboardItem> QtPasteboard::firstItem()
{
    // m_readAtCount starts at -1 and m_changeCount at 0, so the first call always reads. After one
    // dataChanged signal, the counts are 1 and 0, so the next call reads again and stores 1; calls
    // after that return m_lastRead without touching the clipboard.
    if (m_readAtCount != m_changeCount) {
        m_lastRead = readFirstItem();
        m_readAtCount = m_changeCount;
    }
    return m_lastRead;
}

namespace {

// The X11 clipboard holds one item, so the items are merged into one: URLs of every item go
// into one text/uri-list, and each other type is offered with the data of the first item that has it.
QMimeData *mimeDataFor(const QList<PasteboardItem> &items)
{
    auto *mime = new QMimeData;
    QByteArray uriList;
    for (const PasteboardItem &item : items) {
        for (const PasteboardRepresentation &representation : item.representations) {
            if (representation.type == uti::fileURL || representation.type == uti::url) {
                // Each URL is trimmed and ends in CRLF, so two items with file URLs give
                // "a\r\nb\r\n". The list is set again after every URL so that the format always
                // holds all URLs seen so far.
                uriList += representation.data.trimmed() + "\r\n";
                mime->setData(QStringLiteral("text/uri-list"), uriList);
                continue;
            }
            const QString format = mimeTypeForTypeIdentifier(representation.type);
            // hasFormat keeps the first item's data for a type, so later items never overwrite it.
            if (!mime->hasFormat(format))
                mime->setData(format, representation.data);
        }
    }
    // The caller passes this object to QClipboard::setMimeData, which takes ownership of it.
    return mime;
}

} // namespace

void QtPasteboard::writeItems(const QList<PasteboardItem> &items)
{
    QGuiApplication::clipboard()->setMimeData(mimeDataFor(items), QClipboard::Clipboard);
}

void QtPasteboard::writeSelection(const PasteboardItem &item)
{
    // On platforms without a primary selection, this call does nothing.
    if (QGuiApplication::clipboard()->supportsSelection())
        QGuiApplication::clipboard()->setMimeData(mimeDataFor({item}), QClipboard::Selection);
}

void QtPasteboard::clear()
{
    // Only the CLIPBOARD mode is cleared; the primary selection is left as it is.
    QGuiApplication::clipboard()->clear(QClipboard::Clipboard);
}

} // namespace tallowick
