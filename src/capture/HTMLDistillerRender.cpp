#include "capture/HTMLDistiller.h"

#include "platform/Text.h"
#include "platform/html/Walk.h"

#include <QStringList>

#include <algorithm>
#include <limits>
#include <optional>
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

// The rendering so far, up to a capacity: what does not fit is dropped and marks it full. The
// node rules ask for at most as much of an element's text as still fits, so that a page whose
// rules repeat the same text many times (nested tables and lists) costs no more than the output.
class Output {
public:
    explicit Output(qsizetype capacity) : m_capacity(capacity) { }

    void append(QStringView text)
    {
        if (m_full)
            return;
        const qsizetype room = m_capacity - m_text.size();
        m_text.append(text.first(std::min(text.size(), room)));
        m_full = text.size() > room;
    }
    void append(QChar c) { append(QStringView(&c, 1)); }
    // Text(e): all of it, or enough of it to fill the output.
    QString textOf(const Node *node) const { return node->text(m_capacity - m_text.size()); }
    bool full() const { return m_full; }
    bool endsWith(QChar c) const { return m_text.endsWith(c); }
    const QString &text() const { return m_text; }

private:
    QString m_text;
    qsizetype m_capacity;
    bool m_full = false;
};

// The result of rendering a whole page whose rendering begins with rendered, when that beginning
// already fixes it: a character other than white space after the first maxChars characters
// means that the cut falls there and that nothing rendered later can change the text before it.
std::optional<QString> cutFromBeginning(QString rendered, int maxChars)
{
    // Half a surrogate pair is no character yet.
    if (!rendered.isEmpty() && rendered.back().isHighSurrogate())
        rendered.chop(1);
    const QString blanksJoined = withoutExtraBlankLines(rendered);
    qsizetype start = 0;
    while (start < blanksJoined.size() && text::isWhiteSpace(blanksJoined.at(start)))
        ++start;
    const QString rest = blanksJoined.sliced(start);
    const QString head = text::prefixCharacters(rest, std::max(maxChars, 0));
    for (qsizetype i = head.size(); i < rest.size(); ++i) {
        if (!text::isWhiteSpace(rest.at(i)))
            return head + QStringLiteral("\n…");
    }
    return std::nullopt;
}

// Renders with write(start, output) as much as the cut keeps: first into an output somewhat
// longer than maxChars, and only when that does not fix the result (characters of many code
// units, white space) into outputs four times as long, so that the work stays proportional to
// what the result needs.
template <typename Write>
QString renderBudgeted(const html::Document &document, int maxChars, bool unlimited, Write write)
{
    const Node *start = startOf(document);
    if (unlimited) {
        Output out(std::numeric_limits<qsizetype>::max() / 2);
        write(start, out);
        return finished(out.text(), maxChars, true);
    }
    for (qsizetype capacity = qsizetype(std::max(maxChars, 0)) * 2 + 64;; capacity *= 4) {
        Output out(capacity);
        write(start, out);
        if (!out.full())
            return finished(out.text(), maxChars, false);
        if (auto result = cutFromBeginning(out.text(), maxChars))
            return *result;
    }
}

Step writeMiniHTML(const Node *node, Output &out)
{
    if (node->isText()) {
        out.append(trimmedText(node->text()));
        return Step::skip;
    }
    if (!node->isElement())
        return Step::descend;
    const QString &tag = node->tagName();
    const auto element = [&](const QString &name, const QString &content) {
        out.append(QLatin1Char('<'));
        out.append(name);
        out.append(QLatin1Char('>'));
        out.append(content);
        out.append(u"</");
        out.append(name);
        out.append(QLatin1Char('>'));
    };
    if (headingLevel(tag) > 0) {
        element(tag, out.textOf(node));
        out.append(QLatin1Char('\n'));
    } else if (tag == u"p") {
        const QString text = out.textOf(node);
        if (!text.isEmpty()) {
            element(tag, text);
            out.append(QLatin1Char('\n'));
        }
    } else if (tag == u"pre") {
        out.append(u"<pre><code>");
        out.append(escaped(out.textOf(node)));
        out.append(u"</code></pre>\n");
    } else if (tag == u"code") {
        element(tag, escaped(out.textOf(node)));
    } else if (tag == u"ul" || tag == u"ol") {
        out.append(QLatin1Char('<') + tag + QLatin1String(">\n"));
        for (const Node *item : node->select(u"> li")) {
            out.append(u"  ");
            element(item->tagName(), out.textOf(item));
            out.append(QLatin1Char('\n'));
            if (out.full())
                return Step::stop;
        }
        out.append(QLatin1String("</") + tag + QLatin1String(">\n"));
    } else if (tag == u"blockquote") {
        element(tag, out.textOf(node));
        out.append(QLatin1Char('\n'));
    } else if (tag == u"a") {
        const QString text = out.textOf(node);
        const QString href = node->attribute(u"href");
        if (!text.isEmpty() && !href.isEmpty()) {
            out.append(u"<a href=\"");
            out.append(escapedAttribute(href));
            out.append(u"\">");
            out.append(text);
            out.append(u"</a>");
        } else {
            out.append(text);
        }
    } else if (tag == u"img") {
        const QString source = node->attribute(u"src");
        const QString alt = node->attribute(u"alt");
        if (source.isEmpty())
            return Step::skip;
        out.append(QLatin1String("<img src=\"") + escapedAttribute(source) + QLatin1Char('"'));
        if (!alt.isEmpty())
            out.append(QLatin1String(" alt=\"") + escapedAttribute(alt) + QLatin1Char('"'));
        out.append(u"/>");
    } else if (tag == u"table") {
        out.append(u"<table>\n");
        for (const Node *row : node->select(u"tr")) {
            out.append(u"  <tr>");
            for (const Node *cell : row->select(u"th,td")) {
                element(cell->tagName(), out.textOf(cell));
                if (out.full())
                    return Step::stop;
            }
            out.append(u"</tr>\n");
        }
        out.append(u"</table>\n");
    } else {
        return Step::descend;
    }
    return out.full() ? Step::stop : Step::skip;
}

// Markdown's lists and list items add text after their content, so the writer keeps a stack of
// what is still to do instead of recursing.
class MarkdownWriter {
public:
    MarkdownWriter(Output &out, const CancelFlag &cancel) : m_out(out), m_cancel(cancel) { }

    void write(const Node *start)
    {
        m_pending.push_back({Task::render, start, {}});
        while (!m_pending.empty() && !m_out.full()) {
            m_cancel.check();
            const Item item = std::move(m_pending.back());
            m_pending.pop_back();
            if (item.task == Task::append)
                m_out.append(item.text);
            else if (item.task == Task::endLine && !m_out.endsWith(QLatin1Char('\n')))
                m_out.append(QLatin1Char('\n'));
            else if (item.task == Task::render)
                render(item.node);
        }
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
    void tableLine(const html::NodeList &cells);

    Output &m_out;
    const CancelFlag &m_cancel;
    std::vector<Item> m_pending;
};

void MarkdownWriter::render(const Node *node)
{
    if (node->isText()) {
        const QString text = node->text();
        if (!text.isEmpty() && text != u" ")
            m_out.append(text);
        return;
    }
    if (!node->isElement()) {
        renderChildrenLater(node);
        return;
    }
    const QString &tag = node->tagName();
    if (const int level = headingLevel(tag); level > 0) {
        m_out.append(QString(level, QLatin1Char('#')) + QLatin1Char(' '));
        m_out.append(m_out.textOf(node));
        m_out.append(u"\n\n");
    } else if (tag == u"p") {
        const QString text = m_out.textOf(node);
        if (!text.isEmpty()) {
            m_out.append(text);
            m_out.append(u"\n\n");
        }
    } else if (tag == u"pre") {
        m_out.append(u"```\n");
        m_out.append(m_out.textOf(node));
        m_out.append(u"\n```\n\n");
    } else if (tag == u"code") {
        m_out.append(QLatin1Char('`'));
        m_out.append(m_out.textOf(node).replace(QLatin1Char('`'), QLatin1String("\\`")));
        m_out.append(QLatin1Char('`'));
    } else if (tag == u"ul" || tag == u"ol") {
        list(node, tag == u"ol");
    } else if (tag == u"li") {
        listItem(node);
    } else if (tag == u"blockquote") {
        // Element text holds no line feed, so the quote is one line.
        const QString text = m_out.textOf(node);
        if (!text.isEmpty()) {
            m_out.append(u"> ");
            m_out.append(text);
        }
        m_out.append(u"\n\n");
    } else if (tag == u"a") {
        const QString text = m_out.textOf(node);
        const QString href = node->attribute(u"href");
        if (!text.isEmpty() && !href.isEmpty()) {
            m_out.append(QLatin1Char('['));
            m_out.append(text);
            m_out.append(u"](");
            m_out.append(href);
            m_out.append(QLatin1Char(')'));
        } else {
            m_out.append(text);
        }
    } else if (tag == u"img") {
        const QString source = node->attribute(u"src");
        if (!source.isEmpty())
            m_out.append(QLatin1String("![") + node->attribute(u"alt") + QLatin1String("](") + source + QLatin1Char(')'));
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
    m_out.append(m_out.textOf(node));
    for (const Node *child = node->lastChild(); child; child = child->previousSibling()) {
        if (child->tagName() == u"ul" || child->tagName() == u"ol") {
            later(Task::render, child);
            later(Task::append, nullptr, QStringLiteral("\n"));
        }
    }
}

void MarkdownWriter::tableLine(const html::NodeList &cells)
{
    m_out.append(u"| ");
    for (qsizetype i = 0; i < cells.size() && !m_out.full(); ++i) {
        if (i > 0)
            m_out.append(u" | ");
        m_out.append(m_out.textOf(cells.at(i)));
    }
    m_out.append(u" |\n");
}

// Rows are written as they are found, so that a table is read no further than the output needs.
void MarkdownWriter::table(const Node *node)
{
    bool hasRows = false;
    for (const Node *row : node->select(u"tr")) {
        html::NodeList cells = row->select(u"th");
        if (cells.isEmpty())
            cells = row->select(u"td");
        if (cells.isEmpty())
            continue;
        tableLine(cells);
        if (!hasRows) {
            m_out.append(QLatin1Char('|') + QStringList(cells.size(), QStringLiteral(" --- ")).join(QLatin1Char('|')) + QLatin1String("|\n"));
            hasRows = true;
        }
        if (m_out.full())
            return;
    }
    if (hasRows)
        m_out.append(QLatin1Char('\n'));
}

} // namespace

QString HTMLDistiller::renderMiniHTML(const html::Document &document, int maxChars, bool unlimited, const CancelFlag &cancel)
{
    return renderBudgeted(document, maxChars, unlimited, [&](const Node *start, Output &out) {
        html::walkDescendants(start, [&](const Node *node) {
            cancel.check();
            return writeMiniHTML(node, out);
        });
    });
}

QString HTMLDistiller::renderMarkdown(const html::Document &document, int maxChars, bool unlimited, const CancelFlag &cancel)
{
    return renderBudgeted(document, maxChars, unlimited,
                          [&](const Node *start, Output &out) { MarkdownWriter(out, cancel).write(start); });
}

} // namespace tallowick
