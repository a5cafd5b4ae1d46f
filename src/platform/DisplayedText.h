#pragma once

#include <QString>

class QTextDocument;

namespace tallowick {

// The document's plain text as the document displays it: toPlainText with each list item led by
// its marker and one space. The marker of a nested list stands under the text of the item that
// holds it; the further lines of an item, and the paragraphs that continue it, stand under its
// text too. One pass over the text.
QString displayedText(const QTextDocument &document);

} // namespace tallowick
