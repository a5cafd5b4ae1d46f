/*
 * Builds an owned node tree from HTML. parse limits nesting, then runs gumbo with its allocations
 * routed through a local GumboArena and error recording off. copyTree then walks gumbo's output
 * with an explicit stack and copies every node into this document. Nodes are constructed in place
 * in NodeStore chunks owned by the document and are destroyed only with the store. Tag names and
 * common attribute names are shared static strings, so thousands of nodes do not each hold a copy.
 */
#include "platform/html/Document.h"

#include "platform/html/GumboArena.h"
#include "platform/html/MarkupScan.h"
#include "platform/html/Walk.h"

#include <gumbo.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace tallowick::html {

// Nodes in chunks of fixed size, so that their addresses never change and a page of many
// thousand nodes costs few allocations.
class Document::NodeStore {
public:
    NodeStore() = default;
    NodeStore(const NodeStore &) = delete;
    NodeStore &operator=(const NodeStore &) = delete;
    ~NodeStore()
    {
        for (std::size_t chunk = 0; chunk < m_chunks.size(); ++chunk) {
            // Only the last chunk can be partly filled: m_usedInLast counts its constructed nodes,
            // and every earlier chunk holds kChunkSize.
            const int count = chunk + 1 == m_chunks.size() ? m_usedInLast : kChunkSize;
            for (int i = 0; i < count; ++i)
                std::launder(reinterpret_cast<Node *>(m_chunks[chunk]->bytes + i * sizeof(Node)))->~Node();
        }
    }

    void *slot()
    {
        // m_usedInLast starts at kChunkSize, so the first call allocates the first chunk and an
        // empty store owns none.
        if (m_usedInLast == kChunkSize) {
            // The bytes stay uninitialised; make constructs the Node in them right after.
            m_chunks.push_back(std::make_unique_for_overwrite<Chunk>());
            m_usedInLast = 0;
        }
        return m_chunks.back()->bytes + m_usedInLast++ * sizeof(Node);
    }

private:
    static constexpr int kChunkSize = 256;
    struct Chunk {
        alignas(Node) std::byte bytes[kChunkSize * sizeof(Node)];
    };

    std::vector<std::unique_ptr<Chunk>> m_chunks;
    int m_usedInLast = kChunkSize;
};

namespace {

// The names of the tags gumbo knows, over characters that live as long as the program: the
// nodes' copies of them then share the characters without counting references.
const QString &knownTagName(GumboTag tag)
{
    // All names are joined into one static string that never changes after it is built, so
    // pointers into it stay valid.
    static const std::u16string characters = [] {
        std::u16string all;
        for (int tag = 0; tag < GUMBO_TAG_LAST; ++tag)
            all += QString::fromLatin1(gumbo_normalized_tagname(GumboTag(tag))).toStdU16String();
        return all;
    }();
    static const std::vector<QString> names = [] {
        std::vector<QString> result;
        std::size_t start = 0;
        for (int tag = 0; tag < GUMBO_TAG_LAST; ++tag) {
            const std::size_t length = std::strlen(gumbo_normalized_tagname(GumboTag(tag)));
            // fromRawData does not copy: each name points at its slice of characters, with start
            // advancing by each name's length.
            result.push_back(QString::fromRawData(reinterpret_cast<const QChar *>(characters.data() + start), qsizetype(length)));
            start += length;
        }
        return result;
    }();
    return names[tag];
}

QString tagNameOf(const GumboElement &element)
{
    if (element.tag != GUMBO_TAG_UNKNOWN)
        return knownTagName(element.tag);
    // The tokenizer lower-cases ASCII letters only.
    GumboStringPiece name = element.original_tag;
    // Narrows the original source text of the tag to just its name.
    gumbo_tag_from_original_text(&name);
    // Lowered here the same way, ASCII letters only, so unknown names match the tokenizer's case
    // handling.
    return QString::fromUtf8(QByteArray(name.data, qsizetype(name.length)).toLower());
}

// The attribute names that most elements of real pages carry: static, so that the nodes share
// them instead of each holding a copy.
QString attributeName(const char *name)
{
    static const QString known[] = {
        QStringLiteral("class"), QStringLiteral("href"), QStringLiteral("id"), QStringLiteral("title"),
        QStringLiteral("style"), QStringLiteral("src"), QStringLiteral("alt"), QStringLiteral("rel"),
        QStringLiteral("type"), QStringLiteral("name"), QStringLiteral("role"), QStringLiteral("lang"),
        QStringLiteral("target"), QStringLiteral("width"), QStringLiteral("height"), QStringLiteral("tabindex"),
        QStringLiteral("aria-label"), QStringLiteral("aria-hidden"), QStringLiteral("hidden"), QStringLiteral("content"),
    };
    const QLatin1StringView written(name);
    for (const QString &candidate : known) {
        // An exact, case-sensitive match against the short list returns the shared string instead
        // of a new one.
        if (candidate == written)
            return candidate;
    }
    // Any other name is decoded into a string of its own.
    return QString::fromUtf8(name);
}

const GumboVector &childrenOf(const GumboNode *node)
{
    // Gumbo keeps a document node's children in a different union member than an element's or a
    // template's.
    return node->type == GUMBO_NODE_DOCUMENT ? node->v.document.children : node->v.element.children;
}

} // namespace

Document::Document()
    : m_nodes(std::make_unique<NodeStore>())
    , m_root(make(Node::Kind::document, {}))
{
}

Document::~Document() = default;

Document::Document(Document &&other) noexcept
    : m_nodes(std::move(other.m_nodes))
    , m_root(std::exchange(other.m_root, nullptr))
{
}

Document &Document::operator=(Document &&other) noexcept
{
    // The previous store is released here, destroying every node this document held before.
    m_nodes = std::move(other.m_nodes);
    m_root = std::exchange(other.m_root, nullptr);
    return *this;
}

Document Document::parse(const QString &html)
{
    // Gumbo looks down its stack of open elements for many tags, which is quadratic in the depth
    // of a deeply nested page; browsers stop nesting at about this depth too.
    const QByteArray utf8 = withNestingLimited(html, maxNestingDepth).toUtf8();
    GumboArena arena;
    GumboOptions options = kGumboDefaultOptions;
    options.allocator = &GumboArena::allocate;
    options.deallocator = &GumboArena::deallocate;
    // Every gumbo allocation during the parse goes through the local arena.
    options.userdata = &arena;
    // Each recorded parse error copies the stack of open elements: quadratic on deep pages, and
    // nothing here reads them.
    options.max_errors = 0;
    const GumboOutput *output = gumbo_parse_with_options(&options, utf8.constData(), std::size_t(utf8.size()));
    Document document;
    // The copy holds its own strings (decoded with fromUtf8, or taken from the static names), so
    // the tree outlives utf8, the arena and output.
    document.copyTree(output->document);
    return document;
}

Node *Document::body() const
{
    Node *body = nullptr;
    // Returns the first element named body in walk order, or null when there is none.
    walkDescendants(m_root, [&](Node *node) {
        if (node->tagName() != u"body")
            return Step::descend;
        body = node;
        return Step::stop;
    });
    return body;
}

Node *Document::createElement(const QString &tagName)
{
    return make(Node::Kind::element, tagName);
}

Node *Document::createText(const QString &text)
{
    return make(Node::Kind::text, text);
}

Node *Document::make(Node::Kind kind, QString value, Node::Namespace ns)
{
    // Each node gets the store's next slot and is never freed on its own; pointers to it stay
    // valid while the store lives.
    return new (m_nodes->slot()) Node(kind, std::move(value), ns);
}

void Document::copyTree(const GumboNode *source)
{
    // An explicit stack instead of recursion, so nesting depth cannot exhaust the call stack. Each
    // parent's children are still linked in source order.
    std::vector<std::pair<const GumboNode *, Node *>> pending{{source, m_root}};
    while (!pending.empty()) {
        const auto [from, to] = pending.back();
        pending.pop_back();
        const GumboVector &children = childrenOf(from);
        for (unsigned i = 0; i < children.length; ++i) {
            const auto *child = static_cast<const GumboNode *>(children.data[i]);
            Node *node = copyNode(child);
            // Appends after the parent's current last child, so the children keep gumbo's order.
            node->link(to, to->m_lastChild, nullptr);
            // Only elements with children are queued; text and comment nodes are leaves.
            if (node->isElement() && childrenOf(child).length > 0)
                pending.emplace_back(child, node);
        }
    }
}

Node *Document::copyNode(const GumboNode *source)
{
    switch (source->type) {
    case GUMBO_NODE_ELEMENT:
    case GUMBO_NODE_TEMPLATE: {
        const GumboElement &element = source->v.element;
        // SVG and MathML elements keep their namespace; every other element is treated as HTML.
        const Node::Namespace ns = element.tag_namespace == GUMBO_NAMESPACE_SVG ? Node::Namespace::svg
            : element.tag_namespace == GUMBO_NAMESPACE_MATHML                 ? Node::Namespace::mathml
                                                                              : Node::Namespace::html;
        Node *node = make(Node::Kind::element, tagNameOf(element), ns);
        node->m_attributes.reserve(element.attributes.length);
        for (unsigned i = 0; i < element.attributes.length; ++i) {
            const auto *attribute = static_cast<const GumboAttribute *>(element.attributes.data[i]);
            node->m_attributes.append({attributeName(attribute->name), QString::fromUtf8(attribute->value)});
        }
        return node;
    }
    case GUMBO_NODE_COMMENT:
        // Comments are kept as nodes of kind other, holding their text.
        return make(Node::Kind::other, QString::fromUtf8(source->v.text.text));
    default: // text, white space and CDATA
        return make(Node::Kind::text, QString::fromUtf8(source->v.text.text));
    }
}

} // namespace tallowick::html
