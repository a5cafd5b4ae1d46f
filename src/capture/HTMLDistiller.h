#pragma once

#include "platform/CancelFlag.h"
#include "platform/html/Document.h"

#include <QString>

namespace tallowick {

enum class DistillFormat { miniHTML, markdown };

// Reduces an HTML clip or page to a short text for a model: scripts, hidden and interactive
// elements go, white space is normalised, and what is left is written either in a small HTML
// vocabulary (headings, paragraphs, lists, quotes, code, links, images, tables) or as Markdown.
// Never fails. maxChars counts user-perceived characters; unlimited switches the cut off.
// On a worker thread, cancel stops the work at the next node with CancelledError.
class HTMLDistiller {
public:
    static html::Document clean(const QString &html, const CancelFlag &cancel = CancelFlag());
    static QString renderMiniHTML(const html::Document &document, int maxChars, bool unlimited,
                                  const CancelFlag &cancel = CancelFlag());
    static QString renderMarkdown(const html::Document &document, int maxChars, bool unlimited,
                                  const CancelFlag &cancel = CancelFlag());
    static QString distill(const QString &html, DistillFormat format, int maxChars, bool unlimited,
                           const CancelFlag &cancel = CancelFlag());
};

} // namespace tallowick
