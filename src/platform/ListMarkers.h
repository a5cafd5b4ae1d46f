#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include <utility>

class QTextBlock;
class QTextList;

namespace tallowick {

// The markers a document draws before its list items, numbered in one pass over the blocks in
// document order: QTextList::itemText looks its block up in the whole list, which makes a long
// list quadratic.
class ListMarkers {
public:
    // Lists count from starts, given in the order of their first items; those beyond it count
    // from 1.
    explicit ListMarkers(QList<int> starts = {}) : m_starts(std::move(starts)) {}

    // The marker of block ("3.", "c.", "iv.", "•", "◦", "▪"), given the blocks one after another
    // in document order; empty for a block outside any list and for a list without markers.
    QString next(const QTextBlock &block);

private:
    QList<int> m_starts;
    QHash<const QTextList *, int> m_nextNumbers;
};

} // namespace tallowick
