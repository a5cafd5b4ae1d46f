#include "panel/ClipboardPopoverRows.h"

#include "panel/DisplayText.h"

#include <QCoreApplication>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

namespace tallowick {

namespace {

// Texts up to this long are searched on the main thread: a hundred of them take about a
// millisecond per key.
constexpr qsizetype kSearchedInPlace = 16384;

// The NUL separator cannot occur in a search text, so no match spans title and tooltip.
QString searchableText(qsizetype index, const ClipItem &clip, const std::optional<QString> &toolTip)
{
    return numberedTitle(index, quickPasteRowTitle(clip, text::unlimited)).toLower() + QChar(0)
        + toolTip.value_or(QString()).toLower();
}

} // namespace

// The long rows, shared with the searches running on worker threads. Each row's text is made
// once, by whichever search needs it first.
struct ClipboardPopoverRows::LongRows {
    struct Entry {
        qsizetype row;
        ClipItem clip;
        std::optional<QString> toolTip;
        std::once_flag made;
        QString searchable;

        const QString &text()
        {
            std::call_once(made, [this] { searchable = searchableText(row, clip, toolTip); });
            return searchable;
        }
    };

    std::vector<std::unique_ptr<Entry>> entries;
    // The search that is still wanted; any other stops at its next row.
    std::atomic<quint64> generation = 0;
    // Set once the rows are gone or replaced: all work for them stops at its next row.
    std::atomic<bool> abandoned = false;
    // Read and written on the main thread only; absent once the rows are gone or replaced.
    ClipboardPopoverRows *owner = nullptr;
};

ClipboardPopoverRows::ClipboardPopoverRows() = default;

ClipboardPopoverRows::~ClipboardPopoverRows()
{
    abandonLongRows();
}

void ClipboardPopoverRows::abandonLongRows()
{
    if (!m_long)
        return;
    m_long->abandoned = true;
    m_long->owner = nullptr;
}

void ClipboardPopoverRows::setItems(const QList<ClipItem> &items)
{
    abandonLongRows();
    m_long = std::make_shared<LongRows>();
    m_long->owner = this;
    m_rows.clear();
    m_searchable.clear();
    m_rows.reserve(items.size());
    m_searchable.reserve(items.size());
    for (qsizetype i = 0; i < items.size(); ++i) {
        const ClipItem &clip = items[i];
        Row row{numberedTitle(i, quickPasteRowTitle(clip)), quickPasteRowToolTip(clip), int(i), clip};
        if (clip.content && clip.content->size() > kSearchedInPlace) {
            m_long->entries.push_back(std::unique_ptr<LongRows::Entry>(new LongRows::Entry{i, clip, row.toolTip, {}, {}}));
            m_searchable.append(QString());
        } else {
            m_searchable.append(searchableText(i, clip, row.toolTip));
        }
        m_rows.append(std::move(row));
    }
    applyFilter(QString());
    // The first key should find the long texts already made.
    if (!m_long->entries.empty()) {
        QThreadPool::globalInstance()->start([rows = m_long] {
            for (const auto &entry : rows->entries) {
                if (rows->abandoned)
                    return;
                entry->text();
            }
        });
    }
}

void ClipboardPopoverRows::applyFilter(const QString &searchText)
{
    const QString query = searchText.toLower();
    ++m_generation;
    m_filtered.clear();
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        // A long row (empty searchable here) matches the empty text at once, others on the worker.
        if (query.isEmpty() || (!m_searchable[i].isEmpty() && m_searchable[i].contains(query)))
            m_filtered.append(i);
    }
    m_searching = !query.isEmpty() && m_long && !m_long->entries.empty();
    if (m_searching)
        startLongSearch(query);
}

void ClipboardPopoverRows::startLongSearch(const QString &query)
{
    const quint64 generation = m_generation;
    m_long->generation = generation;
    QThreadPool::globalInstance()->start([rows = m_long, query, generation] {
        QList<qsizetype> matched;
        for (const auto &entry : rows->entries) {
            if (rows->abandoned || rows->generation != generation)
                return;
            if (entry->text().contains(query))
                matched.append(entry->row);
        }
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [rows, generation, matched] {
                if (rows->owner)
                    rows->owner->longSearchDone(generation, matched);
            },
            Qt::QueuedConnection);
    });
}

void ClipboardPopoverRows::longSearchDone(quint64 generation, const QList<qsizetype> &matched)
{
    if (generation != m_generation)
        return;
    m_searching = false;
    if (matched.isEmpty())
        return;
    m_filtered.append(matched);
    std::sort(m_filtered.begin(), m_filtered.end());
    if (onFilterChanged)
        onFilterChanged();
}

qsizetype ClipboardPopoverRows::visibleCount() const
{
    return std::min(m_filtered.size(), std::max(maxRows, qsizetype(0)));
}

} // namespace tallowick
