#include "panel/ClipboardPopoverRows.h"

#include "panel/DisplayText.h"

#include <algorithm>

namespace tallowick {

void ClipboardPopoverRows::setItems(const QList<ClipItem> &items)
{
    m_rows.clear();
    m_searchable.clear();
    m_rows.reserve(items.size());
    m_searchable.reserve(items.size());
    for (qsizetype i = 0; i < items.size(); ++i) {
        const ClipItem &clip = items[i];
        Row row{numberedTitle(i, quickPasteRowTitle(clip)), quickPasteRowToolTip(clip), int(i), clip};
        // The NUL separator cannot occur in a search text, so no match spans display and tooltip.
        m_searchable.append(row.display.toLower() + QChar(0) + row.toolTip.value_or(QString()).toLower());
        m_rows.append(std::move(row));
    }
    applyFilter(QString());
}

void ClipboardPopoverRows::applyFilter(const QString &searchText)
{
    const QString query = searchText.toLower();
    m_filtered.clear();
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        if (query.isEmpty() || m_searchable[i].contains(query))
            m_filtered.append(i);
    }
}

qsizetype ClipboardPopoverRows::visibleCount() const
{
    return std::min(m_filtered.size(), std::max(maxRows, qsizetype(0)));
}

} // namespace tallowick
