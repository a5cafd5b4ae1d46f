#include "platform/html/MarkupScan.h"

#include "platform/Text.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <optional>
#include <vector>

namespace tallowick::html {

namespace {

// The code point at i and how many code units it takes.
std::pair<char32_t, qsizetype> codePointAt(QStringView text, qsizetype i)
{
    const QChar c = text.at(i);
    if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
        return {QChar::surrogateToUcs4(c, text.at(i + 1)), 2};
    return {c.unicode(), 1};
}

// A word character of a regular expression with Unicode properties: a letter, a digit or "_".
bool isWordCharacterAt(QStringView text, qsizetype i)
{
    const char32_t c = codePointAt(text, i).first;
    return c == U'_' || QChar::isLetterOrNumber(c);
}

bool isAsciiLetter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// The end of the name that starts at i: word characters, ":" and "-".
qsizetype endOfName(QStringView text, qsizetype i)
{
    while (i < text.size()) {
        const QChar c = text.at(i);
        if (c == u':' || c == u'-')
            ++i;
        else if (isWordCharacterAt(text, i))
            i += codePointAt(text, i).second;
        else
            break;
    }
    return i;
}

// Positions of the next ">" for increasing starting points, found by one pass over the text.
class NextClose {
public:
    explicit NextClose(QStringView text) : m_text(text) { }
    qsizetype from(qsizetype i)
    {
        if (m_found >= i)
            return m_found;
        m_found = m_text.indexOf(u'>', i);
        if (m_found < 0)
            m_found = m_text.size();
        return m_found;
    }

private:
    QStringView m_text;
    qsizetype m_found = -1;
};

// After a tag name at i: ">" (when slashAllowed also "/>"), or white space and a later ">". The
// index after the tag's ">", or -1.
qsizetype endOfStartTag(QStringView text, qsizetype i, NextClose &nextClose, bool slashAllowed)
{
    if (i >= text.size())
        return -1;
    if (text.at(i) == u'>')
        return i + 1;
    if (slashAllowed && text.at(i) == u'/' && i + 1 < text.size() && text.at(i + 1) == u'>')
        return i + 2;
    if (!text::isWhiteSpace(text.at(i)))
        return -1;
    const qsizetype close = nextClose.from(i);
    return close < text.size() ? close + 1 : -1;
}


// Elements that never hold others.
bool isVoidElement(const QString &name)
{
    static const QSet<QString> names = {"area", "base", "basefont", "bgsound", "br", "col", "embed", "frame", "hr",
                                        "img", "input", "keygen", "link", "meta", "param", "source", "track", "wbr",
                                        "html", "head", "body"};
    return names.contains(name);
}

// Elements whose text is not markup, up to their own end tag.
bool holdsRawText(const QString &name)
{
    static const QSet<QString> names = {"script", "style", "textarea", "title", "xmp", "iframe",
                                        "noembed", "noframes", "noscript"};
    return names.contains(name);
}

// Elements whose end tag may be left out.
bool hasImpliedEnd(const QString &name)
{
    static const QSet<QString> names = {"p", "li", "dt", "dd", "option", "optgroup", "rb", "rp", "rt", "rtc",
                                        "tbody", "thead", "tfoot", "tr", "td", "th", "colgroup", "caption"};
    return names.contains(name);
}

bool isTablePart(const QString &name)
{
    static const QSet<QString> names = {"table", "caption", "colgroup", "tbody", "thead", "tfoot", "tr", "td", "th"};
    return names.contains(name);
}

// Whether the start tag of name closes an open element open directly before it.
bool closesOpen(const QString &open, const QString &name)
{
    static const QSet<QString> blocks = {"address", "article", "aside", "blockquote", "details", "div", "dl",
                                         "fieldset", "figcaption", "figure", "footer", "form", "h1", "h2", "h3",
                                         "h4", "h5", "h6", "header", "hgroup", "hr", "main", "menu", "nav", "ol",
                                         "p", "pre", "section", "table", "ul", "li", "dd", "dt"};
    if (open == u"p")
        return blocks.contains(name);
    if (open == u"li")
        return name == u"li";
    if (open == u"dt" || open == u"dd")
        return name == u"dt" || name == u"dd";
    if (open == u"option")
        return name == u"option" || name == u"optgroup";
    if (open == u"td" || open == u"th")
        return name == u"td" || name == u"th" || name == u"tr" || name == u"tbody" || name == u"thead" || name == u"tfoot";
    if (open == u"tr")
        return name == u"tr" || name == u"tbody" || name == u"thead" || name == u"tfoot";
    return false;
}

// One tag of a page as the tokenizer reads it: its name in lower case, whether it ends an element,
// and where it begins and ends.
struct Tag {
    QString name;
    bool isEnd = false;
    qsizetype begin = 0;
    qsizetype end = 0;
};

// Reads the page's tags in order, passing over comments, declarations and the text of raw-text
// elements. Attribute values in quotes may hold ">".
class TagReader {
public:
    explicit TagReader(QStringView page) : m_page(page) { }

    std::optional<Tag> next()
    {
        while (true) {
            const qsizetype open = m_page.indexOf(u'<', m_pos);
            if (open < 0 || open + 1 >= m_page.size())
                return std::nullopt;
            const QChar first = m_page.at(open + 1);
            if (first == u'!' || first == u'?') {
                const bool comment = m_page.sliced(open).startsWith(QLatin1String("<!--"));
                const qsizetype close = comment ? m_page.indexOf(QLatin1String("-->"), open + 4) : m_page.indexOf(u'>', open);
                if (close < 0)
                    return std::nullopt;
                m_pos = close + 1;
                continue;
            }
            const bool isEnd = first == u'/';
            const qsizetype nameBegin = open + (isEnd ? 2 : 1);
            if (nameBegin >= m_page.size() || !isAsciiLetter(m_page.at(nameBegin))) {
                m_pos = open + 1;
                continue;
            }
            qsizetype nameEnd = nameBegin;
            while (nameEnd < m_page.size() && !text::isWhiteSpace(m_page.at(nameEnd)) && m_page.at(nameEnd) != u'/'
                   && m_page.at(nameEnd) != u'>')
                ++nameEnd;
            const qsizetype end = endOfAttributes(nameEnd);
            if (end < 0)
                return std::nullopt;
            Tag tag{m_page.sliced(nameBegin, nameEnd - nameBegin).toString().toLower(), isEnd, open, end};
            m_pos = end;
            if (!isEnd && holdsRawText(tag.name))
                skipRawText(tag.name);
            return tag;
        }
    }

private:
    // The index after the ">" that ends the tag, or -1 when the page ends first.
    qsizetype endOfAttributes(qsizetype i) const
    {
        bool afterEquals = false;
        while (i < m_page.size()) {
            const QChar c = m_page.at(i);
            if (c == u'>')
                return i + 1;
            if (afterEquals && (c == u'"' || c == u'\'')) {
                const qsizetype close = m_page.indexOf(c, i + 1);
                if (close < 0)
                    return -1;
                i = close + 1;
                afterEquals = false;
                continue;
            }
            if (c == u'=')
                afterEquals = true;
            else if (!text::isWhiteSpace(c))
                afterEquals = false;
            ++i;
        }
        return -1;
    }

    void skipRawText(const QString &name)
    {
        const qsizetype end = m_page.indexOf(QLatin1String("</") + name, m_pos, Qt::CaseInsensitive);
        m_pos = end < 0 ? m_page.size() : end;
    }

    QStringView m_page;
    qsizetype m_pos = 0;
};

} // namespace

QString withCommentsReplaced(const QString &text)
{
    QString out;
    qsizetype copied = 0;
    for (qsizetype open = text.indexOf(QLatin1String("<!--")); open >= 0;) {
        const qsizetype close = text.indexOf(QLatin1String("-->"), open + 4);
        if (close < 0)
            break;
        out.append(QStringView(text).sliced(copied, open - copied));
        out.append(u' ');
        copied = close + 3;
        open = text.indexOf(QLatin1String("<!--"), copied);
    }
    if (copied == 0)
        return text;
    out.append(QStringView(text).sliced(copied));
    return out;
}

QString withTagsReplaced(const QString &text)
{
    QString out;
    out.reserve(text.size());
    NextClose nextClose(text);
    qsizetype i = 0;
    while (i < text.size()) {
        if (text.at(i) == u'<') {
            const qsizetype close = nextClose.from(i + 1);
            if (close < text.size() && close > i + 1) {
                out.append(u' ');
                i = close + 1;
                continue;
            }
        }
        out.append(text.at(i++));
    }
    return out;
}

QString withElementsReplaced(const QString &text, const QStringList &names)
{
    // Each end tag is looked for from a later point than the last time, so one pointer per name
    // walks the text once.
    QHash<QString, qsizetype> nextEnd;
    const auto endTagFrom = [&](const QString &name, qsizetype from) {
        const QString endTag = QLatin1String("</") + name + QLatin1Char('>');
        auto found = nextEnd.find(name);
        if (found == nextEnd.end() || (*found >= 0 && *found < from))
            found = nextEnd.insert(name, text.indexOf(endTag, from));
        return std::pair(*found, endTag.size());
    };
    QString out;
    NextClose nextClose(text);
    qsizetype copied = 0;
    for (qsizetype i = text.indexOf(u'<'); i >= 0; i = text.indexOf(u'<', i + 1)) {
        for (const QString &name : names) {
            const qsizetype nameEnd = i + 1 + name.size();
            if (!QStringView(text).sliced(i + 1).startsWith(name) || (nameEnd < text.size() && isWordCharacterAt(text, nameEnd)))
                continue;
            const qsizetype close = nextClose.from(nameEnd);
            if (close >= text.size())
                break;
            const auto [end, length] = endTagFrom(name, close + 1);
            if (end < 0)
                break;
            out.append(QStringView(text).sliced(copied, i - copied));
            out.append(u' ');
            copied = end + length;
            i = copied - 1;
            break;
        }
    }
    if (copied == 0)
        return text;
    out.append(QStringView(text).sliced(copied));
    return out;
}

bool containsPairedElement(QStringView text)
{
    // The last "</name>" of each name; a start tag is paired when one lies after it.
    QHash<QStringView, qsizetype> lastEnd;
    for (qsizetype i = text.indexOf(QLatin1String("</")); i >= 0; i = text.indexOf(QLatin1String("</"), i + 2)) {
        if (i + 2 >= text.size() || !isAsciiLetter(text.at(i + 2)))
            continue;
        const qsizetype end = endOfName(text, i + 3);
        if (end < text.size() && text.at(end) == u'>')
            lastEnd.insert(text.sliced(i + 2, end - i - 2), i);
    }
    NextClose nextClose(text);
    for (qsizetype i = text.indexOf(u'<'); i >= 0; i = text.indexOf(u'<', i + 1)) {
        if (i + 1 >= text.size() || !isAsciiLetter(text.at(i + 1)))
            continue;
        const qsizetype nameEnd = endOfName(text, i + 2);
        const qsizetype tagEnd = endOfStartTag(text, nameEnd, nextClose, false);
        if (tagEnd < 0)
            continue;
        if (lastEnd.value(text.sliced(i + 1, nameEnd - i - 1), -1) >= tagEnd)
            return true;
    }
    return false;
}

bool containsStartTag(QStringView text, const QStringList &names)
{
    NextClose nextClose(text);
    for (qsizetype i = text.indexOf(u'<'); i >= 0; i = text.indexOf(u'<', i + 1)) {
        for (const QString &name : names) {
            if (text.sliced(i + 1).startsWith(name) && endOfStartTag(text, i + 1 + name.size(), nextClose, true) >= 0)
                return true;
        }
    }
    return false;
}

QString withNestingLimited(const QString &page, int maxDepth)
{
    TagReader reader(page);
    std::vector<QString> open;
    QHash<QString, int> leftOut; // start tags left out whose end tags are still to come
    QString out;
    qsizetype copied = 0;
    const auto copyUpTo = [&](qsizetype end) {
        out.append(QStringView(page).sliced(copied, end - copied));
        copied = end;
    };
    while (const std::optional<Tag> tag = reader.next()) {
        if (tag->isEnd) {
            // Closed here only when nothing but elements with implied end tags lies above it.
            auto it = open.rbegin();
            while (it != open.rend() && *it != tag->name && hasImpliedEnd(*it))
                ++it;
            if (it != open.rend() && *it == tag->name) {
                open.erase(std::next(it).base(), open.end());
            } else if (int &count = leftOut[tag->name]; count > 0) {
                --count;
                copyUpTo(tag->begin);
                copied = tag->end;
            }
            continue;
        }
        if (isVoidElement(tag->name))
            continue;
        while (!open.empty() && closesOpen(open.back(), tag->name))
            open.pop_back();
        if (open.size() < std::size_t(std::max(maxDepth, 1))) {
            open.push_back(tag->name);
        } else if (isTablePart(open.back()) || isTablePart(tag->name)) {
            // Ending a table part moves what follows out of its table: such a tag is left out.
            ++leftOut[tag->name];
            copyUpTo(tag->begin);
            copied = tag->end;
        } else {
            // The deepest element ends here, and the new one becomes its next sibling.
            copyUpTo(tag->begin);
            out.append(QLatin1String("</") + open.back() + QLatin1Char('>'));
            open.back() = tag->name;
        }
    }
    if (copied == 0)
        return page;
    out.append(QStringView(page).sliced(copied));
    return out;
}

} // namespace tallowick::html
