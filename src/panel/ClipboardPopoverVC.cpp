/*
 * Shows a searchable list of clips and reports the one picked. Typing in the search field runs
 * applyFilter, which filters m_rows by the field's text and rebuilds the table through reloadRows;
 * m_rows can also ask for a rebuild through onFilterChanged. Row icons come from rowIcon and are
 * cached in m_icons by each clip's index in the list given to setItems, so a picture decoded on a
 * worker thread reaches the right row through thumbnailDecoded even after a rebuild. Key presses
 * in the search field go to routeKey before the field sees them, and a pick reaches onPick only
 * when takePick allows it.
 */
#include "panel/ClipboardPopoverVC.h"

#include "panel/ClipIcons.h"
#include "panel/PopoverTableView.h"
#include "panel/DisplayText.h"
#include "panel/SymbolImages.h"
#include "panel/ToolTipText.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QThreadPool>
#include <QtMath>

#include <limits>

namespace tallowick {

namespace {
constexpr int kIconSide = 14;
constexpr int kRowHeight = 22;
constexpr int kFontPixelSize = 12;
constexpr int kWidth = 360;
constexpr int kHeight = 300;
constexpr int kMaxListHeight = 230;
} // namespace

ClipboardPopoverVC::ClipboardPopoverVC(QWidget *parent)
    : PopoverListVC(kRowHeight, kFontPixelSize, parent)
    , m_search(new QLineEdit(this))
{
    m_search->setPlaceholderText(QStringLiteral("Search clips"));
    // QLineEdit caps its text at 32767 characters by default; lifting the cap keeps a long pasted
    // search whole.
    m_search->setMaxLength(std::numeric_limits<int>::max());
    m_search->installEventFilter(this);
    connect(m_search, &QLineEdit::textChanged, this, &ClipboardPopoverVC::applyFilter);
    // Lets m_rows rebuild the table when it changes its own filter, not only when the field's text
    // changes.
    m_rows.onFilterChanged = [this] { reloadRows(); };

    table()->setIconSize(QSize(kIconSide, kIconSide));
    // Selected rows keep the accent colour while the focus is in the search field.
    QPalette palette = table()->palette();
    palette.setColor(QPalette::Inactive, QPalette::Highlight, palette.color(QPalette::Active, QPalette::Highlight));
    palette.setColor(QPalette::Inactive, QPalette::HighlightedText,
                     palette.color(QPalette::Active, QPalette::HighlightedText));
    table()->setPalette(palette);
    // A single click picks: the row is selected alone first, so the selection matches the row that
    // commit reports.
    connect(table(), &QListWidget::clicked, this, [this](const QModelIndex &index) {
        table()->selectRowAlone(index.row());
        commit(index.row());
    });
    connect(table(), &QListWidget::doubleClicked, this, [this] { commit(table()->selectedRow()); });

    resize(kWidth, kHeight);
}

// The search field 6 from the top and 8 from the sides; the list from 2 above the field's lower
// edge to the bottom, at most 230 high.
void ClipboardPopoverVC::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_search->setGeometry(8, 6, width() - 16, m_search->sizeHint().height());
    // QRect::bottom() is the field's last pixel row, so bottom() + 1 is its lower edge. With the
    // field at 6 and 22 high, bottom() is 27 and top is 26, and a 300-high popover gives the list
    // min(274, 230) = 230.
    const int top = m_search->geometry().bottom() + 1 - 2;
    table()->setGeometry(0, top, width(), std::min(height() - top, kMaxListHeight));
}

void ClipboardPopoverVC::setItems(const QList<ClipItem> &items)
{
    // Cached icons are keyed by index in the old list, so they go before the new items are shown.
    m_icons.clear();
    m_rows.setItems(items);
    // Filters the new items by whatever the field already holds.
    applyFilter();
}

void ClipboardPopoverVC::setMaxRows(int maxRows)
{
    m_rows.maxRows = maxRows;
    // Rebuilds at once so the new row limit shows.
    reloadRows();
}

void ClipboardPopoverVC::setKnownThumbnails(std::function<QIcon(const ClipItem &)> knownThumbnail)
{
    m_knownThumbnail = std::move(knownThumbnail);
}

void ClipboardPopoverVC::applyFilter()
{
    m_rows.applyFilter(m_search->text());
    reloadRows();
}

void ClipboardPopoverVC::reloadRows()
{
    // Rebuilt from scratch; table rows follow m_rows' visible rows index for index, which
    // thumbnailDecoded relies on.
    table()->clear();
    for (qsizetype i = 0; i < m_rows.visibleCount(); ++i) {
        const ClipboardPopoverRows::Row &row = m_rows.visibleRow(i);
        auto *item = new QListWidgetItem(rowIcon(row), row.display);
        if (row.toolTip)
            item->setToolTip(wrappedToolTip(*row.toolTip));
        table()->addItem(item);
    }
    // The first match starts selected; an empty result leaves nothing selected.
    if (table()->count() > 0)
        table()->selectRowAlone(0);
}

QIcon ClipboardPopoverVC::rowIcon(const ClipboardPopoverRows::Row &row)
{
    // A cache hit includes the placeholder symbol stored for an image still being decoded, so each
    // clip requests its thumbnail at most once per setItems.
    const auto known = m_icons.constFind(row.originalIndex);
    if (known != m_icons.constEnd())
        return *known;
    const ClipItem &clip = row.clip;
    QIcon icon;
    // A file clip without a path falls through to its kind's symbol.
    if (clip.type == ClipItem::ContentType::file && clip.filePath)
        icon = fileTypeIcon(*clip.filePath);
    if (clip.type == ClipItem::ContentType::image && clip.imageData) {
        // Each opening makes a new list: decoding every screenshot again would keep the cores
        // busy just as the list is to show.
        if (m_knownThumbnail)
            icon = m_knownThumbnail(clip);
        // Decoding starts only when there is no known thumbnail or it gives a null icon.
        if (icon.isNull())
            requestThumbnail(row);
    }
    if (icon.isNull())
        icon = symbolImage(clipSymbolName(clip.type));
    // Stored even when it is only the placeholder; thumbnailDecoded overwrites it later.
    m_icons.insert(row.originalIndex, icon);
    return icon;
}

// Pictures decode off the main thread, so that a list with screenshots opens within one frame;
// the row shows the "photo" symbol until its picture arrives.
void ClipboardPopoverVC::requestThumbnail(const ClipboardPopoverRows::Row &row)
{
    // The pointer goes null if the popover is destroyed before the decode ends, and the result is
    // then dropped.
    QPointer<ClipboardPopoverVC> self(this);
    const int index = row.originalIndex;
    // The worker gets its own ImageBytes, index and scale, never a reference into m_rows, whose
    // rows a reload may replace meanwhile.
    const ImageBytes bytes = *row.clip.imageData;
    const qreal scale = devicePixelRatioF();
    QThreadPool::globalInstance()->start([self, index, bytes, scale] {
        // Pixels, not points: at a scale of 1.5 the side is ceil(14 × 1.5) = 21.
        const int side = qCeil(kIconSide * scale);
        // A failed read passes an empty array to the decoder.
        QImage image = decodedThumbnail(bytes.read().value_or(QByteArray()), QSize(side, side));
        // Queued to the application object, so the lambda and thumbnailDecoded run on the main
        // thread, where widgets may be touched.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, index, image] {
                if (self)
                    self->thumbnailDecoded(index, image);
            },
            Qt::QueuedConnection);
    });
}

void ClipboardPopoverVC::thumbnailDecoded(int originalIndex, const QImage &image)
{
    // A picture that would not decode leaves the placeholder symbol.
    if (image.isNull())
        return;
    const QIcon icon(QPixmap::fromImage(image));
    // Cached so later rebuilds show the picture straight away.
    m_icons.insert(originalIndex, icon);
    // The clip may be filtered out now; then only the cache changes.
    for (int i = 0; i < table()->count(); ++i) {
        if (m_rows.visibleRow(i).originalIndex == originalIndex)
            table()->item(i)->setIcon(icon);
    }
}

void ClipboardPopoverVC::opening()
{
    m_search->setFocus();
    // Selecting the old search lets the first key typed replace it.
    m_search->selectAll();
}

bool ClipboardPopoverVC::eventFilter(QObject *watched, QEvent *event)
{
    // routeKey's result decides whether the field still gets the key.
    if (watched == m_search && event->type() == QEvent::KeyPress)
        return routeKey(static_cast<QKeyEvent *>(event));
    return QWidget::eventFilter(watched, event);
}

void ClipboardPopoverVC::dismiss()
{
    // Closing is left to the owner.
    if (onClose)
        onClose();
}

void ClipboardPopoverVC::commit(int visibleRow)
{
    // Nothing is reported without a handler, or when takePick refuses the row.
    if (!onPick || !takePick(visibleRow))
        return;
    const ClipboardPopoverRows::Row &row = m_rows.visibleRow(visibleRow);
    onPick(row.originalIndex, row.clip);
}

} // namespace tallowick
