#pragma once

#include <QList>
#include <QString>

namespace tallowick {

// HTML from outside made safe for the rich-text importer, whose cost grows with the nesting
// depth, the table grid and the spans of a page rather than with its size. Pages within the
// bounds come back unchanged; others are rewritten through our own parser: elements deeper than
// a fixed depth give way to their content, column spans are clamped to 1000 and row spans to
// 65534, and tables beyond a total number of grid cells are written as lines of text.
QString boundedForRichText(const QString &html);

// The same page, with what the importer leaves out of it: the first number of each list that
// has items (the importer numbers every list from 1), in the order of the lists' first items.
struct BoundedHtml {
    QString html;
    QList<int> listStarts;
};
BoundedHtml boundedForRichTextWithListStarts(const QString &html);

} // namespace tallowick
