#pragma once

#include <QList>
#include <QString>
#include <QStringView>

#include <cstdint>

namespace tallowick::html {

class Node;
using NodeList = QList<Node *>;

// Detaches every listed node from its parent.
void removeAll(const NodeList &nodes);

// One node of a parsed page: the document, an element, a text or another node (a comment). A node
// belongs to the Document that made it and lives as long as that document. Nodes link to each
// other without owning one another, so no walk and no destructor recurses over the tree.
class Node {
public:
    enum class Kind : std::uint8_t { document, element, text, other };

    Node(const Node &) = delete;
    Node &operator=(const Node &) = delete;

    Kind kind() const { return m_kind; }
    bool isElement() const { return m_kind == Kind::element; }
    bool isText() const { return m_kind == Kind::text; }

    Node *parent() const { return m_parent; }
    Node *firstChild() const { return m_firstChild; }
    Node *lastChild() const { return m_lastChild; }
    Node *previousSibling() const { return m_previous; }
    Node *nextSibling() const { return m_next; }

    // Elements: the lower-case tag name; other nodes: the empty text.
    const QString &tagName() const;
    // Elements: the attribute's value, or the empty text when the element has no such attribute.
    QString attribute(QStringView name) const;
    bool hasAttribute(QStringView name) const;
    // Elements: sets the attribute, adding it when the element has none of that name.
    void setAttribute(const QString &name, const QString &value);

    // Text nodes: their characters with every run of white space made one space. Other nodes: the
    // visible text, that is the characters of every descendant text node in document order, white
    // space runs made one space, trimmed.
    QString text() const;
    // The same text when it has at most limit characters (UTF-16 code units), else its first
    // limit + 1 characters: a caller that keeps only so much need not collect the rest.
    QString text(qsizetype limit) const;
    // Text and comment nodes: their characters as parsed or set; other nodes: the empty text.
    const QString &data() const;
    // Text nodes: replaces their characters; other nodes are left alone.
    void setText(const QString &text);

    // The children as HTML: text and attribute values escaped, so that parsing the result gives
    // the same children back.
    QString innerHtml() const;

    // The matching descendant elements in document order, in a list that later changes of the tree
    // leave alone. A selector is a comma-separated list of "*", tag names, "[name]" and
    // "[name=value]", optionally led by "> " for children only. Throws std::invalid_argument for
    // anything else.
    NodeList select(QStringView selector) const;

    // Moves child (out of wherever it is) to the end of this node's children.
    void appendChild(Node *child);
    // Puts other (moved out of wherever it is) in this node's place; nothing when this node is
    // detached.
    void replaceWith(Node *other);
    // Puts this node's children in its place; nothing when it is detached.
    void unwrap();
    // Detaches this node, with its subtree, from its parent.
    void remove();

private:
    friend class Document;

    enum class Namespace : std::uint8_t { html, svg, mathml };
    struct Attribute {
        QString name;
        QString value;
    };

    Node(Kind kind, QString value, Namespace ns = Namespace::html);
    void link(Node *parent, Node *previous, Node *next);
    void writeStartTag(QString &out) const;
    bool isVoid() const;

    Kind m_kind;
    Namespace m_namespace;
    Node *m_parent = nullptr;
    Node *m_firstChild = nullptr;
    Node *m_lastChild = nullptr;
    Node *m_previous = nullptr;
    Node *m_next = nullptr;
    QString m_value; // the tag name of an element, the characters of a text or comment
    QList<Attribute> m_attributes;
};

} // namespace tallowick::html
