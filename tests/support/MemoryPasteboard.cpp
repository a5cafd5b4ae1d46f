/*
 * Keeps the items in a list. Every write and clear goes through changed(), which raises the count
 * and calls the handler if one is set.
 */
#include "support/MemoryPasteboard.h"

namespace tallowick::test {

qint64 MemoryPasteboard::changeCount() const
{
    return m_changeCount;
}

std::optional<PasteboardItem> MemoryPasteboard::firstItem()
{
    // Counted even when the pasteboard is empty and nothing is returned.
    ++m_itemReads;
    if (m_items.isEmpty())
        return std::nullopt;
    return m_items.first();
}

void MemoryPasteboard::writeItems(const QList<PasteboardItem> &items)
{
    m_items = items;
    changed();
}

void MemoryPasteboard::clear()
{
    m_items.clear();
    changed();
}

bool MemoryPasteboard::reportsChanges() const
{
    return m_reportsChanges;
}

void MemoryPasteboard::setChangeHandler(ChangeHandler handler)
{
    // Without reporting, the handler is dropped, so changed() never calls one.
    if (m_reportsChanges)
        m_changeHandler = std::move(handler);
}

void MemoryPasteboard::changed()
{
    ++m_changeCount;
    if (m_changeHandler)
        m_changeHandler();
}

const QList<PasteboardItem> &MemoryPasteboard::items() const
{
    return m_items;
}

QStringList MemoryPasteboard::firstItemTypes() const
{
    QStringList types;
    if (!m_items.isEmpty()) {
        for (const PasteboardRepresentation &representation : m_items.first().representations)
            types.append(representation.type);
    }
    // Sorted so the order of the representations does not matter to a comparison.
    types.sort();
    return types;
}

int MemoryPasteboard::itemReads() const
{
    return m_itemReads;
}

} // namespace tallowick::test
