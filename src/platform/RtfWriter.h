#pragma once

#include <QByteArray>

class QTextDocument;

namespace tallowick {

// The document as RTF: paragraphs, headings, bulleted and numbered lists, table rows as
// tab-separated lines, and bold, italic, underlined, struck-out, fixed-pitch and linked text.
// Everything outside ASCII is written as Unicode escapes, so the result is plain ASCII.
QByteArray rtfFromDocument(const QTextDocument &document);

} // namespace tallowick
