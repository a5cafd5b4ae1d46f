#pragma once

#include "capture/ClipItem.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace tallowick {

// The rows of the quick-paste list and its search filter, without any widget. Each row keeps a
// snapshot of its clip, so a pick names exactly the clip the user saw even if the history
// changes while the list is open.
//
// The search reads each row's whole title and tooltip, lower-cased once per row. Rows of long
// texts are lower-cased and searched on a worker thread, so a key in the search field costs the
// main thread no more with clips of many megabytes than with short ones; such rows join the
// filtered rows when the worker answers (onFilterChanged).
class ClipboardPopoverRows {
public:
    struct Row {
        QString display;                // "<n>. " and the row title, up to a row's length
        std::optional<QString> toolTip; // raw outside text
        int originalIndex = 0;          // index in the list given to setItems
        ClipItem clip;
    };

    ClipboardPopoverRows();
    ~ClipboardPopoverRows();
    ClipboardPopoverRows(const ClipboardPopoverRows &) = delete;
    ClipboardPopoverRows &operator=(const ClipboardPopoverRows &) = delete;

    // Builds one row per clip, in order, and shows them all.
    void setItems(const QList<ClipItem> &items);
    // Keeps the rows whose whole title (with its number) or tooltip contains the text, ignoring
    // letter case; an empty text keeps them all.
    void applyFilter(const QString &searchText);
    // Whether rows of long texts are still being searched for the current text.
    bool searching() const { return m_searching; }

    const QList<Row> &rows() const { return m_rows; }
    // The first maxRows matching rows.
    qsizetype visibleCount() const;
    const Row &visibleRow(qsizetype index) const { return m_rows[m_filtered[index]]; }

    qsizetype maxRows = 15;
    // After a search on the worker thread changed the filtered rows.
    std::function<void()> onFilterChanged;

private:
    struct LongRows;

    void abandonLongRows();
    void startLongSearch(const QString &query);
    void longSearchDone(quint64 generation, const QList<qsizetype> &matched);

    QList<Row> m_rows;
    QList<QString> m_searchable; // per row: the lower-cased title and tooltip; empty for long rows
    QList<qsizetype> m_filtered;
    std::shared_ptr<LongRows> m_long;
    quint64 m_generation = 0;
    bool m_searching = false;
};

} // namespace tallowick
