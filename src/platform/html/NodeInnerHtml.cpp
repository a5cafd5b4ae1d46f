/*
 * Serializes a node's children back to HTML text. innerHtml walks the subtree without recursion,
 * in the same way walkDescendants does. It writes each element's start tag through writeStartTag,
 * and each text through appendEscaped unless the text's parent is a raw-text element. Comments are
 * written verbatim, and end tags are written while climbing back up. isVoid decides which elements
 * get no end tag.
 */
#include "platform/html/Node.h"

#include <QLatin1StringView>

#include <initializer_list>

namespace tallowick::html {

namespace {

bool isOneOf(const QString &tag, std::initializer_list<QLatin1StringView> tags)
{
    for (QLatin1StringView candidate : tags) {
        if (tag == candidate)
            return true;
    }
    return false;
}

// Escapes what the parser would read differently: markup characters, and the no-break space and
// carriage return, which would come back as a plain space or a line feed.
void appendEscaped(QString &out, const QString &text, bool inAttribute)
{
    // Copies the text in runs, so characters that need no entity are appended together. For "a&b"
    // it appends "a", then "&amp;", and the final append gives "b".
    const QChar *run = text.constData();
    const QChar *end = run + text.size();
    for (const QChar *p = run; p < end; ++p) {
        QLatin1StringView replacement;
        switch (p->unicode()) {
        case '&':
            replacement = QLatin1StringView("&amp;");
            break;
        case 0xa0:
            replacement = QLatin1StringView("&nbsp;");
            break;
        case '\r':
            replacement = QLatin1StringView("&#13;");
            break;
        case '<':
            // Attribute values are always written inside double quotes, so only the quote and
            // ampersand need entities there. In text, the quote stays literal.
            replacement = inAttribute ? QLatin1StringView() : QLatin1StringView("&lt;");
            break;
        case '>':
            replacement = inAttribute ? QLatin1StringView() : QLatin1StringView("&gt;");
            break;
        case '"':
            replacement = inAttribute ? QLatin1StringView("&quot;") : QLatin1StringView();
            break;
        default:
            break;
        }
        if (replacement.isEmpty())
            continue;
        out.append(run, p - run);
        out += replacement;
        run = p + 1;
    }
    // Appends whatever follows the last replacement, or the whole text when nothing was replaced.
    out.append(run, end - run);
}

} // namespace

bool Node::isVoid() const
{
    // Only HTML-namespace elements are void: an svg or mathml element of the same name gets an end
    // tag.
    return m_namespace == Namespace::html
        && isOneOf(m_value, {QLatin1StringView("area"), QLatin1StringView("base"), QLatin1StringView("basefont"),
                             QLatin1StringView("bgsound"), QLatin1StringView("br"), QLatin1StringView("col"),
                             QLatin1StringView("embed"), QLatin1StringView("frame"), QLatin1StringView("hr"),
                             QLatin1StringView("img"), QLatin1StringView("input"), QLatin1StringView("keygen"),
                             QLatin1StringView("link"), QLatin1StringView("meta"), QLatin1StringView("param"),
                             QLatin1StringView("source"), QLatin1StringView("track"), QLatin1StringView("wbr")});
}

void Node::writeStartTag(QString &out) const
{
    out += QLatin1Char('<') + m_value;
    for (const Attribute &attribute : m_attributes) {
        out += QLatin1Char(' ') + attribute.name + QLatin1String("=\"");
        appendEscaped(out, attribute.value, true);
        out += QLatin1Char('"');
    }
    out += QLatin1Char('>');
    // The parser drops a line feed right after these start tags, so a leading one is doubled.
    if (m_namespace == Namespace::html && m_firstChild && m_firstChild->isText() && m_firstChild->m_value.startsWith(QLatin1Char('\n'))
        && isOneOf(m_value, {QLatin1StringView("pre"), QLatin1StringView("textarea"), QLatin1StringView("listing")}))
        out += QLatin1Char('\n');
}

QString Node::innerHtml() const
{
    QString out;
    const Node *node = m_firstChild;
    while (node) {
        if (node->m_kind == Kind::text) {
            const Node *parent = node->m_parent;
            // The parser reads the children of these raw-text elements literally, so escaping them
            // would change their text.
            const bool raw = parent->m_namespace == Namespace::html
                && isOneOf(parent->m_value, {QLatin1StringView("style"), QLatin1StringView("script"), QLatin1StringView("xmp"),
                                             QLatin1StringView("iframe"), QLatin1StringView("noembed"),
                                             QLatin1StringView("noframes"), QLatin1StringView("plaintext")});
            if (raw)
                out += node->m_value;
            else
                appendEscaped(out, node->m_value, false);
        } else if (node->m_kind == Kind::other) {
            // Every node of kind other is written as a comment, with its data unchanged.
            out += QLatin1String("<!--") + node->m_value + QLatin1String("-->");
        } else if (node->m_kind == Kind::element) {
            node->writeStartTag(out);
            // Void elements get no end tag and are not entered. A non-void element with children
            // is entered; one without children is closed at once.
            if (!node->isVoid()) {
                if (node->m_firstChild) {
                    node = node->m_firstChild;
                    continue;
                }
                out += QLatin1String("</") + node->m_value + QLatin1Char('>');
            }
        }
        // Only elements are ever entered, so each parent climbed to is an element and gets its end
        // tag. For <p>a<b>c</b></p>, after "c" the walk writes "</b>", then "</p>", then stops on
        // reaching this node.
        while (!node->m_next) {
            node = node->m_parent;
            if (node == this)
                return out;
            out += QLatin1String("</") + node->m_value + QLatin1Char('>');
        }
        node = node->m_next;
    }
    // Reached only when this node has no children, which gives the empty text.
    return out;
}

} // namespace tallowick::html
