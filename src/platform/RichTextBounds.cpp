/*
 * Keeps HTML within what the rich-text importer can lay out at bounded cost, and reads the start
 * number of each list. The page is parsed with the program's own html::Document. needsRewriting
 * passes a page through unchanged unless it mentions spans, nests too deeply or holds too many
 * table grid cells. Otherwise bounded unwraps elements past the depth limit, removes empty inline
 * elements and writes every span back as a clamped number. It then turns each table past a running
 * cell budget into plain paragraphs. List starts are taken from the parsed document after any
 * rewriting.
 */
#include "platform/RichTextBounds.h"

#include "platform/html/Document.h"
#include "platform/html/MarkupScan.h"
#include "platform/html/Walk.h"

#include <QSet>

#include <algorithm>
#include <utility>
#include <vector>

namespace tallowick {

namespace {

using html::Node;
using html::Step;

constexpr int kMaxDepth = 40;
constexpr int kMaxColumnSpan = 1000;
constexpr int kMaxRowSpan = 65534;
constexpr qint64 kMaxTableCells = 100000;

bool isCell(const Node *node)
{
    return node->tagName() == u"td" || node->tagName() == u"th";
}

// A span attribute as a number within 1 (0 for rows: to the end of the table) and the limit.
int clampedSpan(const Node *cell, const QString &name, int lowest, int highest)
{
    bool ok = false;
    const int value = cell->attribute(name).trimmed().toInt(&ok);
    // Missing or non-numeric spans count as 1. Otherwise colspan="0" gives 1, colspan="5000" gives
    // 1000, and rowspan="0" stays 0.
    return ok ? std::clamp(value, lowest, highest) : 1;
}

// The elements nested deeper than kMaxDepth, outermost first.
html::NodeList tooDeep(const Node *root)
{
    html::NodeList found;
    // Children are pushed last to first, so they pop in document order. Top-level children have
    // depth 1.
    std::vector<std::pair<Node *, int>> pending;
    for (Node *child = root->lastChild(); child; child = child->previousSibling())
        pending.emplace_back(child, 1);
    while (!pending.empty()) {
        const auto [node, depth] = pending.back();
        pending.pop_back();
        // The descendants of an element that is too deep are too deep as well, so they are listed
        // after it.
        if (node->isElement() && depth > kMaxDepth)
            found.append(node);
        for (Node *child = node->lastChild(); child; child = child->previousSibling())
            pending.emplace_back(child, depth + 1);
    }
    return found;
}

const Node *tableOf(const Node *node)
{
    // Returns the nearest enclosing table, so the rows of a nested table are not counted for the
    // outer one.
    for (const Node *up = node->parent(); up; up = up->parent()) {
        if (up->tagName() == u"table")
            return up;
    }
    return nullptr;
}

// The cells the importer lays out for a table: the rows its row spans reach times its widest row.
qint64 gridCells(const Node *table)
{
    qint64 rows = 0;
    qint64 reach = 0;
    qint64 widest = 0;
    for (const Node *row : table->select(u"tr")) {
        if (tableOf(row) != table)
            continue;
        qint64 width = 0;
        for (const Node *cell = row->firstChild(); cell; cell = cell->nextSibling()) {
            if (!isCell(cell))
                continue;
            width += clampedSpan(cell, QStringLiteral("colspan"), 1, kMaxColumnSpan);
            // rows is the index of the current row, and a rowspan of 0 reaches one row here. In a
            // three-row table whose first cell has rowspan="10", reach becomes 10.
            reach = std::max<qint64>(reach, rows + std::max(1, clampedSpan(cell, QStringLiteral("rowspan"), 0, kMaxRowSpan)));
        }
        widest = std::max(widest, width);
        ++rows;
    }
    // Two rows whose widest row spans 3 columns give 6 cells. The rowspan="10" example with width
    // 3 gives 30.
    return std::max(rows, reach) * widest;
}

// A table the importer would lay out too large for: each row a paragraph of its cells' texts.
void writeAsText(html::Document &document, Node *table)
{
    for (Node *row : table->select(u"tr")) {
        Node *line = document.createElement(QStringLiteral("p"));
        for (Node *cell = row->firstChild(); cell; cell = cell->nextSibling()) {
            if (!isCell(cell))
                continue;
            // A space separates cell texts, so a row of "a" and "b" becomes <p>a b</p>.
            if (line->firstChild())
                line->appendChild(document.createText(QStringLiteral(" ")));
            line->appendChild(document.createText(cell->text()));
        }
        row->replaceWith(line);
    }
    // Column elements are removed and the section wrappers are unwrapped, so only the new
    // paragraphs remain as the table's children.
    html::removeAll(table->select(u"colgroup,col"));
    for (Node *part : table->select(u"thead,tbody,tfoot,caption"))
        part->unwrap();
    Node *block = document.createElement(QStringLiteral("div"));
    while (Node *child = table->firstChild())
        block->appendChild(child);
    table->replaceWith(block);
}

// Inline elements without content show nothing, yet the importer pays dearly for many of them
// (a page of unclosed links parses into as many empty ones).
bool isEmptyInline(const Node *node)
{
    static const QSet<QString> inlineTags = {"a", "abbr", "b", "bdi", "bdo", "big", "cite", "code", "dfn", "em",
                                             "font", "i", "kbd", "mark", "nobr", "q", "s", "samp", "small", "span",
                                             "strike", "strong", "sub", "sup", "tt", "u", "var"};
    // Only childless elements count. An inline element that holds just an empty inline element is
    // kept on this pass.
    return node->isElement() && !node->firstChild() && inlineTags.contains(node->tagName());
}

bool isList(const Node *node)
{
    return node->tagName() == u"ol" || node->tagName() == u"ul";
}

int listStart(const Node *list)
{
    bool ok = false;
    const int start = list->attribute(u"start").trimmed().toInt(&ok);
    // Only an <ol> with a numeric start keeps it; <ul> and bad values give 1.
    return ok && list->tagName() == u"ol" ? start : 1;
}

QList<int> listStarts(const Node *root)
{
    QList<int> starts;
    QSet<const Node *> numbered;
    html::walkDescendants(root, [&](const Node *node) {
        // The walk runs in document order, so each list is recorded at its first <li>. An <li>
        // outside any list adds nothing.
        if (node->tagName() == u"li") {
            const Node *list = node->parent();
            while (list && !isList(list))
                list = list->parent();
            if (list && !numbered.contains(list)) {
                numbered.insert(list);
                starts.append(listStart(list));
            }
        }
        return Step::descend;
    });
    return starts;
}

bool needsRewriting(const QString &html, const html::Document &document)
{
    // The importer makes tables of cells that stand outside any table, which the parser drops;
    // pages that span cells are read the way the parser reads them.
    if (html.contains(QLatin1String("colspan"), Qt::CaseInsensitive) || html.contains(QLatin1String("rowspan"), Qt::CaseInsensitive))
        return true;
    // A page counts as too deep when html::withNestingLimited changes its length or when the
    // parsed tree has an element past kMaxDepth.
    if (html::withNestingLimited(html, kMaxDepth).size() != html.size() || !tooDeep(document.root()).isEmpty())
        return true;
    qint64 cells = 0;
    html::walkDescendants(document.root(), [&](const Node *node) {
        if (node->tagName() == u"table")
            cells += gridCells(node);
        // The walk stops as soon as the running total passes the budget.
        return cells > kMaxTableCells ? Step::stop : Step::descend;
    });
    return cells > kMaxTableCells;
}

QString bounded(const QString &html, html::Document &document)
{
    // Unchanged pages are returned as the caller's own string. The document is still used
    // afterwards to read the list starts.
    if (!needsRewriting(html, document))
        return html;
    for (Node *node : tooDeep(document.root()))
        node->unwrap();
    html::NodeList empty;
    html::walkDescendants(document.root(), [&](Node *node) {
        if (isEmptyInline(node))
            empty.append(node);
        return Step::descend;
    });
    // Elements are removed only after the walk, so the tree is not changed while it is being
    // walked.
    html::removeAll(empty);
    qint64 cells = 0;
    for (Node *table : document.root()->select(u"table")) {
        for (Node *cell : table->select(u"td,th")) {
            if (tableOf(cell) != table)
                continue;
            // Missing spans are written out as "1", so the importer only ever sees numbers within
            // the limits.
            cell->setAttribute(QStringLiteral("colspan"), QString::number(clampedSpan(cell, QStringLiteral("colspan"), 1, kMaxColumnSpan)));
            cell->setAttribute(QStringLiteral("rowspan"), QString::number(clampedSpan(cell, QStringLiteral("rowspan"), 0, kMaxRowSpan)));
        }
        cells += gridCells(table);
        // The budget is shared by all tables in document order, so once it is passed, this table
        // and every later one becomes text.
        if (cells > kMaxTableCells)
            writeAsText(document, table);
    }
    return document.root()->innerHtml();
}

} // namespace

QString boundedForRichText(const QString &html)
{
    html::Document document = html::Document::parse(html);
    return bounded(html, document);
}

BoundedHtml boundedForRichTextWithListStarts(const QString &html)
{
    html::Document document = html::Document::parse(html);
    QString page = bounded(html, document);
    // The starts are read after rewriting, from the same tree the returned HTML came from.
    return {std::move(page), listStarts(document.root())};
}

} // namespace tallowick
