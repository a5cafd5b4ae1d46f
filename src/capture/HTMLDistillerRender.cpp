#include "capture/HTMLDistiller.h"

#include "platform/Text.h"
#include "platform/html/Walk.h"

#include <QStringList>

#include <algorithm>
#include <vector>

namespace tallowick {

using html::Node;
using html::Step;

// Node::text() of an element is already trimmed of the white space that the program trims, and
// that of a text node has each white-space run made one space; the rules below rely on both.

namespace {

int headingLevel(const QString &tag)
{
    const bool heading = tag.size() == 2 && tag.at(0) == QLatin1Char('h') && tag.at(1) >= QLatin1Char('1')
        && tag.at(1) <= QLatin1Char('6');
    return heading ? tag.at(1).digitValue() : 0;
}

// A text node's text without its leading and trailing space.
QStringView trimmedText(const QString &collapsed)
{
    QStringView text(collapsed);
    if (text.startsWith(QLatin1Char(' ')))
        text = text.sliced(1);
    if (text.endsWith(QLatin1Char(' ')))
        text.chop(1);
    return text;
}

QString escaped(QString text)
{
    return text.replace(QLatin1Char('&'), QLatin1String("&amp;"))
        .replace(QLatin1Char('<'), QLatin1String("&lt;"))
        .replace(QLatin1Char('>'), QLatin1String("&gt;"));
}

QString escapedAttribute(const QString &text)
{
    return escaped(text).replace(QLatin1Char('"'), QLatin1String("&quot;"));
}

const Node *startOf(const html::Document &document)
{
    const Node *body = document.body();
    return body ? body : document.root();
}

// Runs of three or more line feeds made two.
QString withoutExtraBlankLines(const QString &text)
{
    qsizetype run = text.indexOf(QLatin1String("\n\n\n"));
    if (run < 0)
        return text;
    QString out;
    out.reserve(text.size());
    qsizetype copied = 0;
    while (run >= 0) {
        out.append(text.constData() + copied, run + 2 - copied);
        copied = run + 3;
        while (copied < text.size() && text.at(copied) == QLatin1Char('\n'))
            ++copied;
        run = text.indexOf(QLatin1String("\n\n\n"), copied);
    }
    out.append(text.constData() + copied, text.size() - copied);
    return out;
}

// The text cut after maxChars characters, with "\n…" to show the cut. Characters are found in a
// window that grows as needed, since segmenting a whole page's text would cost more than the
// rest of rendering: a boundary inside the window depends only on the text up to the character
// after it, which the window holds whole.
QString cutToCharacters(const QString &text, int maxChars)
{
    const qsizetype count = std::max(maxChars, 0);
    for (qsizetype window = count * 2 + 64;; window *= 2) {
        if (window >= text.size()) {
            const QString head = text::prefixCharacters(text, count);
            return head.size() < text.size() ? head + QStringLiteral("\n…") : text;
        }
        if (text.at(window - 1).isHighSurrogate())
            ++window;
        const QString head = text::prefixCharacters(text.first(window), count);
        if (head.size() < window)
            return head + QStringLiteral("\n…");
    }
}

QString finished(const QString &rendered, int maxChars, bool unlimited)
{
    const QString out = text::trimmed(withoutExtraBlankLines(rendered));
    return unlimited ? out : cutToCharacters(out, maxChars);
}

Step writeMiniHTML(const Node *node, QString &out)
{
    if (node->isText()) {
        out += trimmedText(node->text());
        return Step::skip;
    }
    if (!node->isElement())
        return Step::descend;
    const QString &tag = node->tagName();
    if (headingLevel(tag) > 0) {
        out += QLatin1Char('<') + tag + QLatin1Char('>') + node->text() + QLatin1String("</") + tag + QLatin1String(">\n");
    } else if (tag == u"p") {
        const QString text = node->text();
        if (!text.isEmpty())
            out += QLatin1String("<p>") + text + QLatin1String("</p>\n");
    } else if (tag == u"pre") {
        out += QLatin1String("<pre><code>") + escaped(node->text()) + QLatin1String("</code></pre>\n");
    } else if (tag == u"code") {
        out += QLatin1String("<code>") + escaped(node->text()) + QLatin1String("</code>");
    } else if (tag == u"ul" || tag == u"ol") {
        out += QLatin1Char('<') + tag + QLatin1String(">\n");
        for (const Node *item : node->select(u"> li"))
            out += QLatin1String("  <li>") + item->text() + QLatin1String("</li>\n");
        out += QLatin1String("</") + tag + QLatin1String(">\n");
    } else if (tag == u"blockquote") {
        out += QLatin1String("<blockquote>") + node->text() + QLatin1String("</blockquote>\n");
    } else if (tag == u"a") {
        const QString text = node->text();
        const QString href = node->attribute(u"href");
        if (!text.isEmpty() && !href.isEmpty())
            out += QLatin1String("<a href=\"") + escapedAttribute(href) + QLatin1String("\">") + text + QLatin1String("</a>");
        else
            out += text;
    } else if (tag == u"img") {
        const QString source = node->attribute(u"src");
        const QString alt = node->attribute(u"alt");
        if (source.isEmpty())
            return Step::skip;
        out += QLatin1String("<img src=\"") + escapedAttribute(source) + QLatin1Char('"');
        if (!alt.isEmpty())
            out += QLatin1String(" alt=\"") + escapedAttribute(alt) + QLatin1Char('"');
        out += QLatin1String("/>");
    } else if (tag == u"table") {
        out += QLatin1String("<table>\n");
        for (const Node *row : node->select(u"tr")) {
            out += QLatin1String("  <tr>");
            for (const Node *cell : row->select(u"th,td")) {
                const QString &cellTag = cell->tagName();
                out += QLatin1Char('<') + cellTag + QLatin1Char('>') + cell->text() + QLatin1String("</") + cellTag + QLatin1Char('>');
            }
            out += QLatin1String("</tr>\n");
        }
        out += QLatin1String("</table>\n");
    } else {
        return Step::descend;
    }
    return Step::skip;
}

// Markdown's lists and list items add text after their content, so the writer keeps a stack of
// what is still to do instead of recursing.
class MarkdownWriter {
public:
    QString write(const Node *start)
    {
        m_pending.push_back({Task::render, start, {}});
        while (!m_pending.empty()) {
            const Item item = std::move(m_pending.back());
            m_pending.pop_back();
            if (item.task == Task::append)
                m_out += item.text;
            else if (item.task == Task::endLine && !m_out.endsWith(QLatin1Char('\n')))
                m_out += QLatin1Char('\n');
            else if (item.task == Task::render)
                render(item.node);
        }
        return m_out;
    }

private:
    enum class Task { render, append, endLine };
    struct Item {
        Task task;
        const Node *node;
        QString text;
    };

    void later(Task task, const Node *node = nullptr, QString text = {}) { m_pending.push_back({task, node, std::move(text)}); }

    void renderChildrenLater(const Node *node)
    {
        for (const Node *child = node->lastChild(); child; child = child->previousSibling())
            later(Task::render, child);
    }

    void render(const Node *node);
    void list(const Node *node, bool ordered);
    void listItem(const Node *node);
    void table(const Node *node);

    QString m_out;
    std::vector<Item> m_pending;
};

void MarkdownWriter::render(const Node *node)
{
    if (node->isText()) {
        const QString text = node->text();
        if (!text.isEmpty() && text != u" ")
            m_out += text;
        return;
    }
    if (!node->isElement()) {
        renderChildrenLater(node);
        return;
    }
    const QString &tag = node->tagName();
    if (const int level = headingLevel(tag); level > 0) {
        m_out += QString(level, QLatin1Char('#')) + QLatin1Char(' ') + node->text() + QLatin1String("\n\n");
    } else if (tag == u"p") {
        const QString text = node->text();
        if (!text.isEmpty())
            m_out += text + QLatin1String("\n\n");
    } else if (tag == u"pre") {
        m_out += QLatin1String("```\n") + node->text() + QLatin1String("\n```\n\n");
    } else if (tag == u"code") {
        m_out += QLatin1Char('`') + node->text().replace(QLatin1Char('`'), QLatin1String("\\`")) + QLatin1Char('`');
    } else if (tag == u"ul" || tag == u"ol") {
        list(node, tag == u"ol");
    } else if (tag == u"li") {
        listItem(node);
    } else if (tag == u"blockquote") {
        QStringList lines = node->text().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        for (QString &line : lines)
            line.prepend(QLatin1String("> "));
        m_out += lines.join(QLatin1Char('\n')) + QLatin1String("\n\n");
    } else if (tag == u"a") {
        const QString text = node->text();
        const QString href = node->attribute(u"href");
        m_out += !text.isEmpty() && !href.isEmpty() ? QLatin1Char('[') + text + QLatin1String("](") + href + QLatin1Char(')') : text;
    } else if (tag == u"img") {
        const QString source = node->attribute(u"src");
        if (!source.isEmpty())
            m_out += QLatin1String("![") + node->attribute(u"alt") + QLatin1String("](") + source + QLatin1Char(')');
    } else if (tag == u"table") {
        table(node);
    } else {
        renderChildrenLater(node);
    }
}

void MarkdownWriter::list(const Node *node, bool ordered)
{
    const html::NodeList items = node->select(u"> li");
    later(Task::append, nullptr, QStringLiteral("\n"));
    for (qsizetype i = items.size() - 1; i >= 0; --i) {
        later(Task::endLine);
        later(Task::render, items.at(i));
        later(Task::append, nullptr, ordered ? QString::number(i + 1) + QLatin1String(". ") : QStringLiteral("- "));
    }
}

// Its text, then its nested lists, each after a line feed.
void MarkdownWriter::listItem(const Node *node)
{
    m_out += node->text();
    for (const Node *child = node->lastChild(); child; child = child->previousSibling()) {
        if (child->tagName() == u"ul" || child->tagName() == u"ol") {
            later(Task::render, child);
            later(Task::append, nullptr, QStringLiteral("\n"));
        }
    }
}

void MarkdownWriter::table(const Node *node)
{
    QList<QStringList> rows;
    for (const Node *row : node->select(u"tr")) {
        html::NodeList cells = row->select(u"th");
        if (cells.isEmpty())
            cells = row->select(u"td");
        if (cells.isEmpty())
            continue;
        QStringList texts;
        for (const Node *cell : cells)
            texts.append(cell->text());
        rows.append(texts);
    }
    if (rows.isEmpty())
        return;
    const auto line = [](const QStringList &cells) { return QLatin1String("| ") + cells.join(QLatin1String(" | ")) + QLatin1String(" |\n"); };
    m_out += line(rows.first());
    m_out += QLatin1Char('|') + QStringList(rows.first().size(), QStringLiteral(" --- ")).join(QLatin1Char('|')) + QLatin1String("|\n");
    for (qsizetype i = 1; i < rows.size(); ++i)
        m_out += line(rows.at(i));
    m_out += QLatin1Char('\n');
}

} // namespace

QString HTMLDistiller::renderMiniHTML(const html::Document &document, int maxChars, bool unlimited)
{
    QString out;
    html::walkDescendants(startOf(document), [&](const Node *node) { return writeMiniHTML(node, out); });
    return finished(out, maxChars, unlimited);
}

QString HTMLDistiller::renderMarkdown(const html::Document &document, int maxChars, bool unlimited)
{
    return finished(MarkdownWriter().write(startOf(document)), maxChars, unlimited);
}

} // namespace tallowick
