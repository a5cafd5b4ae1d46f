#include "request/MarkdownDocument.h"

#include <QList>

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>

#include <cstdlib>
#include <mutex>

namespace tallowick {

namespace {

// cmark allocates rendered text with the C allocator.
QString takeRendered(char *rendered)
{
    const QString text = QString::fromUtf8(rendered);
    std::free(rendered);
    return text;
}

// The parser shares process-wide tables: extensions register into one list (and number their
// node types) the first time, and every parse adds its extensions' special characters to one table
// of inline characters and takes them out again when it ends. Parses on two threads would change
// that table under each other, so they take turns.
std::mutex &parseLock()
{
    static std::mutex lock;
    return lock;
}

} // namespace

MarkdownDocument::MarkdownDocument(const QString &text)
{
    static std::once_flag registered;
    std::call_once(registered, cmark_gfm_core_extensions_ensure_registered);
    const QByteArray utf8 = text.toUtf8();
    const std::lock_guard lock(parseLock());
    m_parser = cmark_parser_new(CMARK_OPT_DEFAULT);
    for (const char *name : {"table", "strikethrough", "tasklist"}) {
        if (cmark_syntax_extension *extension = cmark_find_syntax_extension(name))
            cmark_parser_attach_syntax_extension(m_parser, extension);
    }
    cmark_parser_feed(m_parser, utf8.constData(), size_t(utf8.size()));
    m_root = cmark_parser_finish(m_parser);
}

MarkdownDocument::~MarkdownDocument()
{
    cmark_node_free(m_root);
    cmark_parser_free(m_parser);
}

QList<MarkdownDocument::BlockKind> MarkdownDocument::topLevelBlocks() const
{
    QList<BlockKind> kinds;
    for (cmark_node *node = cmark_node_first_child(m_root); node; node = cmark_node_next(node)) {
        switch (cmark_node_get_type(node)) {
        case CMARK_NODE_PARAGRAPH:
            kinds.append(BlockKind::paragraph);
            break;
        case CMARK_NODE_CODE_BLOCK:
            kinds.append(BlockKind::codeBlock);
            break;
        default:
            kinds.append(BlockKind::other);
            break;
        }
    }
    return kinds;
}

QString MarkdownDocument::commonMark() const
{
    return takeRendered(cmark_render_commonmark(m_root, CMARK_OPT_DEFAULT, 0));
}

QString MarkdownDocument::html() const
{
    // The table and task-list nodes render through the extensions the parser used.
    return takeRendered(cmark_render_html(m_root, CMARK_OPT_DEFAULT, cmark_parser_get_syntax_extensions(m_parser)));
}

} // namespace tallowick
