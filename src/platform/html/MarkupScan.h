#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

// Scans over HTML text that look at each character a bounded number of times, whatever the
// text: outside pages and answers must not make a search backtrack over the rest of the input.
namespace tallowick::html {

// Every comment, from "<!--" to the nearest "-->" after it, replaced by one space; a "<!--"
// without a "-->" after it stays.
QString withCommentsReplaced(const QString &text);

// Every tag ("<", at least one character other than ">", ">") replaced by one space.
QString withTagsReplaced(const QString &text);

// Every element named in names (lower case, case-sensitive), from its start tag ("<" + name,
// then a character that is no word character, up to the next ">") to the nearest "</" + name + ">"
// after it, replaced by one space, from left to right. A start tag without such an end tag stays.
QString withElementsReplaced(const QString &text, const QStringList &names);

// Whether a start tag "<" + name, with white space and attributes or without, is followed
// anywhere later by "</" + name + ">"; names begin with an ASCII letter and go on with word
// characters, ":" and "-".
bool containsPairedElement(QStringView text);

// Whether a start tag "<" + one of names, directly followed by ">", "/>", or white space and a
// later ">", occurs.
bool containsStartTag(QStringView text, const QStringList &names);

// The page with an end tag inserted before every start tag that would open an element deeper
// than maxDepth, so that the new element follows the deepest one as its sibling, as browsers
// nest no deeper than a limit; where either is a part of a table, the new start tag and its end
// tag are left out instead. The page itself (shared) when it nests no deeper. Depth is judged
// from the tags as written, with the end tags that HTML leaves implied where an element is
// directly closed by its successor; misnested pages count as deeper than they parse, never as
// shallower.
QString withNestingLimited(const QString &page, int maxDepth);

} // namespace tallowick::html
