#include "capture/HTMLDistiller.h"

#include "platform/html/Walk.h"

#include <QLatin1StringView>

#include <algorithm>
#include <initializer_list>

namespace tallowick {

using html::Node;
using html::NodeList;
using html::Step;

namespace {

bool hasTag(const Node *node, std::initializer_list<QLatin1StringView> tags)
{
    return std::find(tags.begin(), tags.end(), node->tagName()) != tags.end();
}

// Scripts, styles, embedded and interactive elements, and what is hidden by attribute or by a
// style written without spaces. Each test looks at the element alone, so removing the elements
// that pass any of them, with their subtrees, gives what removing them test by test gives.
bool isUnwanted(const Node *node)
{
    if (!node->isElement())
        return false;
    if (hasTag(node, {QLatin1StringView("script"), QLatin1StringView("style"), QLatin1StringView("noscript"),
                      QLatin1StringView("template"), QLatin1StringView("svg"), QLatin1StringView("iframe"),
                      QLatin1StringView("video"), QLatin1StringView("form"), QLatin1StringView("button"),
                      QLatin1StringView("input"), QLatin1StringView("select"), QLatin1StringView("textarea")}))
        return true;
    if (node->hasAttribute(u"hidden") || node->attribute(u"aria-hidden") == u"true")
        return true;
    const QString style = node->attribute(u"style");
    if (style.isEmpty())
        return false;
    const QString lowered = style.toLower();
    return lowered.contains(u"display:none") || lowered.contains(u"visibility:hidden");
}

// Then every div and span (but the spans inside code or pre) is replaced by the body of a page
// parsed from the element's inner HTML. Done literally, that serialises and parses the containers
// nested in a replaced one once more per level, yet only the outermost ones change the page: the
// nested ones are worked on inside the detached old subtree. And parsing an element's inner HTML
// as a page gives its children back but for two differences, made here directly: adjacent texts
// become one, and white space, comments and head elements before the first content leave the
// body.

bool isAsciiWhiteSpace(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\f')
        || c == QLatin1Char('\r');
}

// Elements that the parser, at the start of a page, puts into the head. Script, style, template
// and noscript would be among them, but cleaning has removed those already.
bool belongsInHead(const Node *node)
{
    return hasTag(node, {QLatin1StringView("base"), QLatin1StringView("basefont"), QLatin1StringView("bgsound"),
                         QLatin1StringView("link"), QLatin1StringView("meta"), QLatin1StringView("title"),
                         QLatin1StringView("noframes")});
}

// Until the body of a parsed page begins, white space is dropped, and comments and head elements
// go outside the body.
void dropWhatPrecedesBody(Node *body)
{
    Node *child = body->firstChild();
    while (child) {
        Node *next = child->nextSibling();
        if (child->isText()) {
            const QString &data = child->data();
            qsizetype start = 0;
            while (start < data.size() && isAsciiWhiteSpace(data.at(start)))
                ++start;
            if (start < data.size()) {
                child->setText(data.mid(start));
                return;
            }
        } else if (child->kind() != Node::Kind::other && !belongsInHead(child)) {
            return;
        }
        child->remove();
        child = next;
    }
}

// Texts that removed elements left side by side are written out as one and parsed back as one.
void joinAdjacentTexts(Node *root)
{
    html::walkDescendants(root, [](Node *node) {
        Node *next = node->nextSibling();
        if (!node->isText() || !next || !next->isText())
            return Step::descend;
        QString joined = node->data();
        for (; next && next->isText(); next = node->nextSibling()) {
            joined += next->data();
            next->remove();
        }
        node->setText(joined);
        return Step::descend;
    });
}

void replaceWithBody(html::Document &document, Node *container)
{
    Node *body = document.createElement(QStringLiteral("body"));
    while (Node *child = container->firstChild())
        body->appendChild(child);
    container->replaceWith(body);
    joinAdjacentTexts(body);
    dropWhatPrecedesBody(body);
}

// The divs and spans that no other replaced container holds; in code or pre only the divs.
void collectOutermostContainers(const Node *root, bool inCode, NodeList &found)
{
    html::walkDescendants(root, [&](Node *node) {
        const QString &tag = node->tagName();
        if (tag == u"div" || (tag == u"span" && !inCode)) {
            found.append(node);
            return Step::skip;
        }
        if (!inCode && (tag == u"code" || tag == u"pre")) {
            collectOutermostContainers(node, true, found);
            return Step::skip;
        }
        return Step::descend;
    });
}

} // namespace

html::Document HTMLDistiller::clean(const QString &html, const CancelFlag &cancel)
{
    html::Document document = html::Document::parse(html);
    const Node *root = document.root();
    NodeList unwanted;
    html::walkDescendants(root, [&](Node *node) {
        cancel.check();
        if (!isUnwanted(node))
            return Step::descend;
        unwanted.append(node);
        return Step::skip;
    });
    html::removeAll(unwanted);
    NodeList containers;
    collectOutermostContainers(root, false, containers);
    for (Node *container : containers) {
        cancel.check();
        replaceWithBody(document, container);
    }
    html::walkDescendants(root, [&](Node *node) {
        cancel.check();
        if (node->isText())
            node->setText(node->text());
        return Step::descend;
    });
    return document;
}

QString HTMLDistiller::distill(const QString &html, DistillFormat format, int maxChars, bool unlimited,
                               const CancelFlag &cancel)
{
    const html::Document document = clean(html, cancel);
    return format == DistillFormat::markdown ? renderMarkdown(document, maxChars, unlimited, cancel)
                                             : renderMiniHTML(document, maxChars, unlimited, cancel);
}

} // namespace tallowick
