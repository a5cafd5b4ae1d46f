#pragma once

#include "capture/ClipItem.h"

#include <QList>
#include <QString>

#include <optional>

namespace tallowick {

// The rows of the quick-paste list and its search filter, without any widget. Each row keeps a
// snapshot of its clip, so a pick names exactly the clip the user saw even if the history
// changes while the list is open.
class ClipboardPopoverRows {
public:
    struct Row {
        QString display;                // "<n>. " and the row title
        std::optional<QString> toolTip; // raw outside text
        int originalIndex = 0;          // index in the list given to setItems
        ClipItem clip;
    };

    // Builds one row per clip, in order, and shows them all.
    void setItems(const QList<ClipItem> &items);
    // Keeps the rows whose display or tooltip contains the text, ignoring letter case; an empty
    // text keeps them all.
    void applyFilter(const QString &searchText);

    const QList<Row> &rows() const { return m_rows; }
    // The first maxRows matching rows.
    qsizetype visibleCount() const;
    const Row &visibleRow(qsizetype index) const { return m_rows[m_filtered[index]]; }

    qsizetype maxRows = 15;

private:
    QList<Row> m_rows;
    QList<QString> m_searchable; // per row: the lower-cased display and tooltip
    QList<qsizetype> m_filtered;
};

} // namespace tallowick
