#pragma once

#include "platform/html/Node.h"

#include <QString>

#include <memory>

struct GumboInternalNode;

namespace tallowick::html {

// A parsed HTML page as a tree of Nodes that can be changed in place. The document owns every node
// it made, in the tree or detached, until it is destroyed. A node may be moved into another
// document's tree as long as its own document outlives that use.
class Document {
public:
    // An empty document: the document node without children.
    Document();
    ~Document();
    Document(Document &&other) noexcept;
    Document &operator=(Document &&other) noexcept;

    // Tags as written that nest deeper than this are left out (their content stays) before parsing.
    static constexpr int maxNestingDepth = 512;

    // Parses html as a whole page, the way an HTML5 browser does; the tree always has html and head
    // elements and a body (or frameset) element. Costs time linear in the page.
    static Document parse(const QString &html);

    Node *root() const { return m_root; }
    // The first body element in document order, or nullptr.
    Node *body() const;
    // A new HTML element, in no tree yet.
    Node *createElement(const QString &tagName);
    // A new text node, in no tree yet.
    Node *createText(const QString &text);

private:
    class NodeStore;

    Node *make(Node::Kind kind, QString value, Node::Namespace ns = Node::Namespace::html);
    void copyTree(const GumboInternalNode *source);
    Node *copyNode(const GumboInternalNode *source);

    std::unique_ptr<NodeStore> m_nodes;
    Node *m_root = nullptr;
};

} // namespace tallowick::html
