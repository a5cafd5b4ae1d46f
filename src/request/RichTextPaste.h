#pragma once

#include "request/MarkdownDocument.h"
#include "platform/CancelToken.h"
#include "platform/Pasteboard.h"

#include <QString>

#include <QCoroTask>

#include <memory>

namespace tallowick {

// What a text to be pasted is: HTML, plain prose, or Markdown with its parsed document (parsed
// once, rendered from the same tree).
struct PasteTextKind {
    enum class Kind { html, plain, markdown };

    Kind kind = Kind::plain;
    std::shared_ptr<const MarkdownDocument> document; // markdown only
};

// HTML when the trimmed text starts with "<!DOCTYPE" or holds a paired or a void element;
// Markdown when it has any block beyond paragraphs and code blocks, or at least two paragraphs
// with emphasis or a link; plain otherwise, and for texts too long to parse as Markdown quickly.
PasteTextKind classifyPasteText(const QString &text);
bool looksLikeHTML(const QString &text);

// The one pasteboard item for a text: HTML, RTF and plain text for HTML and Markdown, the plain
// text alone for prose.
PasteboardItem pasteItemForText(const QString &text);
// The same item, with the parsing of the text on a worker thread while this thread's event loop
// runs; only the rich-text importer runs here. Throws CancelledError as soon as cancel fires.
QCoro::Task<PasteboardItem> pasteItemForTextAsync(QString text, CancelToken cancel);

} // namespace tallowick
