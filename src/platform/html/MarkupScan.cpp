#include "platform/html/MarkupScan.h"

#include "platform/Text.h"

#include <QHash>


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

} // namespace tallowick::html
