/*
 * Implements Node's tree edits, attribute access, text extraction and selector search. Each node
 * links to its parent, both siblings and its first and last child; link, remove, replaceWith and
 * unwrap update those pointers on both sides, so a move is a remove and then a link. text gathers
 * the text nodes below a node in document order, turning each run of white space into one space,
 * and can stop early once it has passed a length limit. select parses its selector once, then
 * tests either the direct children or every descendant.
 */
#include "platform/html/Node.h"

#include "platform/html/Selector.h"
#include "platform/html/Walk.h"
#include "platform/Text.h"

#include <algorithm>
#include <limits>

namespace tallowick::html {

namespace {

// Returned by reference when a node is of the wrong kind, so tagName and data can hand out
// references without building a temporary.
const QString kNone;

using text::isWhiteSpace;

// Appends text with each run of white space made one space. pendingSpace carries a run across
// calls; a run at the very start of out is dropped, one at the end is left pending. Stops once
// out is longer than limit.
void appendCollapsed(QString &out, const QString &text, bool &pendingSpace, qsizetype limit)
{
    const QChar *begin = text.constData();
    const QChar *end = begin + text.size();
    for (const QChar *p = begin; p < end && out.size() <= limit;) {
        if (isWhiteSpace(*p)) {
            // A run only becomes pending once out holds something, which is how leading white
            // space is dropped.
            pendingSpace = pendingSpace || !out.isEmpty();
            ++p;
            continue;
        }
        const QChar *word = p;
        while (p < end && !isWhiteSpace(*p))
            ++p;
        if (pendingSpace)
            out += QLatin1Char(' ');
        pendingSpace = false;
        // At most limit + 1 characters end up in out, one more than the limit, so the caller can
        // tell the text was cut: with limit 3, out "ab" and the word "cdef", two characters are
        // taken and out becomes "abcd".
        out.append(word, std::min<qsizetype>(p - word, limit + 1 - out.size()));
    }
}

// The text unchanged (and shared) when every white space in it is a lone space.
bool isCollapsed(const QString &text)
{
    bool afterSpace = false;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u' ') {
            if (afterSpace)
                return false;
            afterSpace = true;
        } else if ((u < 0x80 && u > u' ') || !isWhiteSpace(c)) {
            afterSpace = false;
        } else {
            return false;
        }
    }
    return true;
}

QString collapsed(const QString &text)
{
    if (isCollapsed(text))
        return text;
    QString out;
    out.reserve(text.size());
    const QChar *end = text.constData() + text.size();
    for (const QChar *p = text.constData(); p < end;) {
        const QChar *start = p;
        const bool white = isWhiteSpace(*p);
        // The text is split into alternating runs of white space and other characters, and each
        // white run becomes one space.
        while (p < end && isWhiteSpace(*p) == white)
            ++p;
        if (white)
            out += QLatin1Char(' ');
        else
            out.append(start, p - start);
    }
    return out;
}

} // namespace

void removeAll(const NodeList &nodes)
{
    for (Node *node : nodes)
        node->remove();
}

Node::Node(Kind kind, QString value, Namespace ns)
    : m_kind(kind)
    , m_namespace(ns)
    , m_value(std::move(value))
{
}

const QString &Node::tagName() const
{
    return m_kind == Kind::element ? m_value : kNone;
}

// The first attribute with exactly this name. A missing attribute and an empty value both give an
// empty string; hasAttribute tells them apart.
QString Node::attribute(QStringView name) const
{
    for (const Attribute &attribute : m_attributes) {
        if (attribute.name == name)
            return attribute.value;
    }
    return {};
}

bool Node::hasAttribute(QStringView name) const
{
    for (const Attribute &attribute : m_attributes) {
        if (attribute.name == name)
            return true;
    }
    return false;
}

void Node::setAttribute(const QString &name, const QString &value)
{
    // Only elements take attributes. An existing name keeps its place and gets the new value; a
    // new name goes at the end.
    if (m_kind != Kind::element)
        return;
    for (Attribute &attribute : m_attributes) {
        if (attribute.name == name) {
            attribute.value = value;
            return;
        }
    }
    m_attributes.append({name, value});
}

QString Node::text() const
{
    // One below the maximum, so that limit + 1 in the overloads cannot overflow.
    return text(std::numeric_limits<qsizetype>::max() - 1);
}

QString Node::text(qsizetype limit) const
{
    if (m_kind == Kind::text) {
        const QString all = collapsed(m_value);
        return all.size() > limit + 1 ? all.first(limit + 1) : all;
    }
    QString out;
    bool pendingSpace = false;
    walkDescendants(this, [&](const Node *node) {
        if (node->m_kind == Kind::text)
            appendCollapsed(out, node->m_value, pendingSpace, limit);
        // The walk stops as soon as the limit is passed, so a large subtree costs no more than the
        // text it yields.
        return out.size() > limit ? Step::stop : Step::descend;
    });
    return out;
}

const QString &Node::data() const
{
    return m_kind == Kind::text || m_kind == Kind::other ? m_value : kNone;
}

void Node::setText(const QString &text)
{
    if (m_kind == Kind::text)
        m_value = text;
}

NodeList Node::select(QStringView selector) const
{
    const Selector parsed(selector);
    NodeList found;
    // A selector that only matches children is tested against direct children, without descending
    // further.
    if (parsed.childrenOnly()) {
        for (Node *child = m_firstChild; child; child = child->m_next) {
            if (parsed.matches(*child))
                found.append(child);
        }
        return found;
    }
    walkDescendants(this, [&](Node *node) {
        if (parsed.matches(*node))
            found.append(node);
        return Step::descend;
    });
    return found;
}

void Node::link(Node *parent, Node *previous, Node *next)
{
    // The parent must be set, and previous and next must be adjacent children of it, or null at
    // either end. When a neighbour is missing, the parent's first or last child pointer is set
    // instead.
    m_parent = parent;
    m_previous = previous;
    m_next = next;
    (previous ? previous->m_next : parent->m_firstChild) = this;
    (next ? next->m_previous : parent->m_lastChild) = this;
}

void Node::appendChild(Node *child)
{
    // Unlinking first keeps a child that already has a parent from being left in its old sibling
    // chain.
    child->remove();
    child->link(this, m_lastChild, nullptr);
}

void Node::replaceWith(Node *other)
{
    if (!m_parent || other == this)
        return;
    // Other is removed before this node's neighbours are read, so when other is this node's own
    // next sibling, m_next already skips past it.
    other->remove();
    other->link(m_parent, m_previous, m_next);
    m_parent = m_previous = m_next = nullptr;
}

void Node::unwrap()
{
    if (!m_parent)
        return;
    if (!m_firstChild) {
        remove();
        return;
    }
    // The children keep their order and are spliced into this node's place; afterwards the node
    // has neither parent nor children.
    for (Node *child = m_firstChild; child; child = child->m_next)
        child->m_parent = m_parent;
    m_firstChild->m_previous = m_previous;
    m_lastChild->m_next = m_next;
    (m_previous ? m_previous->m_next : m_parent->m_firstChild) = m_firstChild;
    (m_next ? m_next->m_previous : m_parent->m_lastChild) = m_lastChild;
    m_firstChild = m_lastChild = nullptr;
    m_parent = m_previous = m_next = nullptr;
}

void Node::remove()
{
    // A removed node keeps its children, so a detached subtree stays whole and can be appended
    // elsewhere.
    if (!m_parent)
        return;
    (m_previous ? m_previous->m_next : m_parent->m_firstChild) = m_next;
    (m_next ? m_next->m_previous : m_parent->m_lastChild) = m_previous;
    m_parent = m_previous = m_next = nullptr;
}

} // namespace tallowick::html
