#pragma once

#include <QByteArray>
#include <QList>

class QTextDocument;

namespace tallowick {

// The document as RTF: paragraphs, headings, bulleted and numbered lists, table rows as
// tab-separated lines, and bold, italic, underlined, struck-out, fixed-pitch and linked text.
// Everything outside ASCII is written as Unicode escapes, so the result is plain ASCII. Ordered
// lists count from listStarts, given in the order of the lists' first items, or from 1.
QByteArray rtfFromDocument(const QTextDocument &document, const QList<int> &listStarts = {});

} // namespace tallowick
