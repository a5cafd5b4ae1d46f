#pragma once

#include <QString>

#include <memory>

struct cmark_node;
struct cmark_parser;

namespace tallowick {

// A text parsed once as GitHub-flavoured Markdown (tables, strikethrough, task lists), rendered
// from the same tree as often as needed.
class MarkdownDocument {
public:
    enum class BlockKind { paragraph, codeBlock, other };

    explicit MarkdownDocument(const QString &text);
    ~MarkdownDocument();
    MarkdownDocument(const MarkdownDocument &) = delete;
    MarkdownDocument &operator=(const MarkdownDocument &) = delete;

    // The kinds of the document's top-level blocks, in order.
    QList<BlockKind> topLevelBlocks() const;
    // The document written back as CommonMark.
    QString commonMark() const;
    // The document as HTML; raw HTML in the text is left out.
    QString html() const;

private:
    cmark_parser *m_parser = nullptr;
    cmark_node *m_root = nullptr;
};

} // namespace tallowick
