#pragma once

#include <QList>
#include <QString>

class QTextDocument;

namespace tallowick {

// The document's plain text as the document displays it: toPlainText with each list item led by
// its marker and one space. The marker of a nested list stands under the text of the item that
// holds it; the further lines of an item, and the paragraphs that continue it, stand under its
// text too. Ordered lists count from listStarts, given in the order of the lists' first items, or
// from 1. One pass over the text.
QString displayedText(const QTextDocument &document, const QList<int> &listStarts = {});

} // namespace tallowick
