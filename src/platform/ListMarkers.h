#pragma once

#include <QHash>
#include <QString>

class QTextBlock;
class QTextList;

namespace tallowick {

// The markers a document draws before its list items, numbered in one pass over the blocks in
// document order: QTextList::itemText looks its block up in the whole list, which makes a long
// list quadratic.
class ListMarkers {
public:
    // The marker of block ("3.", "c.", "iv.", "•", "◦", "▪"), given the blocks one after another
    // in document order; empty for a block outside any list and for a list without markers.
    QString next(const QTextBlock &block);

private:
    QHash<const QTextList *, int> m_itemsSeen;
};

} // namespace tallowick
