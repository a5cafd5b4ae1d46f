#include "platform/html/MarkupScan.h"

#include "platform/Text.h"

#include <QHash>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

// The nesting limit reads every tag of every page before it is parsed, so it works on views into
// the page: no copy of a tag name, and the names it must know found by their length and letters.
namespace tallowick::html {

namespace {

enum Trait : std::uint8_t {
    isVoid = 1, // never holds others
    holdsRawText = 2, // its text is not markup, up to its own end tag
    hasImpliedEnd = 4, // its end tag may be left out
    isTablePart = 8,
    closesP = 16, // its start tag closes an open p
};

struct KnownName {
    std::string_view name;
    std::uint8_t traits;
};

constexpr std::size_t kLongestName = 10;

constexpr KnownName kUnsorted[] = {
    {"area", isVoid}, {"base", isVoid}, {"basefont", isVoid}, {"bgsound", isVoid}, {"br", isVoid},
    {"col", isVoid}, {"embed", isVoid}, {"frame", isVoid}, {"hr", isVoid | closesP}, {"img", isVoid},
    {"input", isVoid}, {"keygen", isVoid}, {"link", isVoid}, {"meta", isVoid}, {"param", isVoid},
    {"source", isVoid}, {"track", isVoid}, {"wbr", isVoid}, {"html", isVoid}, {"head", isVoid},
    {"body", isVoid},
    {"script", holdsRawText}, {"style", holdsRawText}, {"textarea", holdsRawText}, {"title", holdsRawText},
    {"xmp", holdsRawText}, {"iframe", holdsRawText}, {"noembed", holdsRawText}, {"noframes", holdsRawText},
    {"noscript", holdsRawText},
    {"p", hasImpliedEnd | closesP}, {"li", hasImpliedEnd | closesP}, {"dt", hasImpliedEnd | closesP},
    {"dd", hasImpliedEnd | closesP}, {"option", hasImpliedEnd}, {"optgroup", hasImpliedEnd},
    {"rb", hasImpliedEnd}, {"rp", hasImpliedEnd}, {"rt", hasImpliedEnd}, {"rtc", hasImpliedEnd},
    {"tbody", hasImpliedEnd | isTablePart}, {"thead", hasImpliedEnd | isTablePart},
    {"tfoot", hasImpliedEnd | isTablePart}, {"tr", hasImpliedEnd | isTablePart},
    {"td", hasImpliedEnd | isTablePart}, {"th", hasImpliedEnd | isTablePart},
    {"colgroup", hasImpliedEnd | isTablePart}, {"caption", hasImpliedEnd | isTablePart},
    {"table", isTablePart | closesP},
    {"address", closesP}, {"article", closesP}, {"aside", closesP}, {"blockquote", closesP}, {"details", closesP},
    {"div", closesP}, {"dl", closesP}, {"fieldset", closesP}, {"figcaption", closesP}, {"figure", closesP},
    {"footer", closesP}, {"form", closesP}, {"h1", closesP}, {"h2", closesP}, {"h3", closesP}, {"h4", closesP},
    {"h5", closesP}, {"h6", closesP}, {"header", closesP}, {"hgroup", closesP}, {"main", closesP},
    {"menu", closesP}, {"nav", closesP}, {"ol", closesP}, {"pre", closesP}, {"section", closesP},
    {"ul", closesP},
};

// The names by length, then by letters, so that the names of one length and first letter follow
// each other.
constexpr auto kNames = [] {
    std::array<KnownName, std::size(kUnsorted)> names{};
    std::copy(std::begin(kUnsorted), std::end(kUnsorted), names.begin());
    std::sort(names.begin(), names.end(), [](const KnownName &a, const KnownName &b) {
        return a.name.size() != b.name.size() ? a.name.size() < b.name.size() : a.name < b.name;
    });
    return names;
}();

struct Bucket {
    std::uint8_t begin = 0;
    std::uint8_t end = 0;
};

// For each length and first letter, where its names lie in kNames.
constexpr auto kBuckets = [] {
    std::array<std::array<Bucket, 26>, kLongestName + 1> buckets{};
    for (std::size_t i = 0; i < kNames.size(); ++i) {
        Bucket &bucket = buckets[kNames[i].name.size()][kNames[i].name[0] - 'a'];
        if (bucket.begin == bucket.end)
            bucket.begin = std::uint8_t(i);
        bucket.end = std::uint8_t(i + 1);
    }
    return buckets;
}();

// A name's id: its place in kNames plus one; 0 for the names not listed there.
constexpr std::uint8_t idOf(std::string_view name)
{
    for (std::size_t i = 0; i < kNames.size(); ++i) {
        if (kNames[i].name == name)
            return std::uint8_t(i + 1);
    }
    throw "not a known name";
}

constexpr char16_t asciiLower(char16_t c)
{
    return c >= u'A' && c <= u'Z' ? char16_t(c + (u'a' - u'A')) : c;
}

bool equalsIgnoringAsciiCase(QStringView a, QStringView b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (asciiLower(a[i].unicode()) != asciiLower(b[i].unicode()))
            return false;
    }
    return true;
}

std::uint8_t idOf(QStringView name)
{
    if (name.isEmpty() || std::size_t(name.size()) > kLongestName)
        return 0;
    const char16_t first = asciiLower(name[0].unicode());
    if (first < u'a' || first > u'z')
        return 0;
    const Bucket bucket = kBuckets[name.size()][first - u'a'];
    for (std::uint8_t i = bucket.begin; i < bucket.end; ++i) {
        const std::string_view known = kNames[i].name;
        if (std::equal(known.begin() + 1, known.end(), name.begin() + 1,
                       [](char k, QChar c) { return char16_t(k) == asciiLower(c.unicode()); }))
            return std::uint8_t(i + 1);
    }
    return 0;
}

// A tag name as written, compared as its lower-case form. Only a name with other than ASCII
// characters keeps a lower-cased copy, as Unicode case rules apply to it.
class Name {
public:
    explicit Name(QStringView written) : m_written(written)
    {
        if (std::any_of(written.begin(), written.end(), [](QChar c) { return c.unicode() >= 0x80; }))
            m_lowered = written.toString().toLower();
        m_id = idOf(key());
    }

    bool has(Trait trait) const { return m_id != 0 && (kNames[m_id - 1].traits & trait) != 0; }
    // The lower-case name of a listed name, else the empty text.
    std::string_view known() const { return m_id != 0 ? kNames[m_id - 1].name : std::string_view(); }
    bool is(std::uint8_t id) const { return m_id == id; }
    bool operator==(const Name &other) const
    {
        return m_id == other.m_id && (m_id != 0 || equalsIgnoringAsciiCase(key(), other.key()));
    }

    QString lowered() const
    {
        if (!m_lowered.isNull())
            return m_lowered;
        QString out(m_written.size(), Qt::Uninitialized);
        std::transform(m_written.begin(), m_written.end(), out.begin(), [](QChar c) { return QChar(asciiLower(c.unicode())); });
        return out;
    }

private:
    QStringView key() const { return m_lowered.isNull() ? m_written : QStringView(m_lowered); }

    QStringView m_written;
    QString m_lowered;
    std::uint8_t m_id = 0;
};

// Whether the start tag of name closes an element open directly before it.
bool closesOpen(const Name &open, const Name &name)
{
    static constexpr std::uint8_t p = idOf("p"), li = idOf("li"), dt = idOf("dt"), dd = idOf("dd"),
                                  option = idOf("option"), optgroup = idOf("optgroup"), td = idOf("td"),
                                  th = idOf("th"), tr = idOf("tr"), tbody = idOf("tbody"), thead = idOf("thead"),
                                  tfoot = idOf("tfoot");
    const auto isRowOrGroup = [&] { return name.is(tr) || name.is(tbody) || name.is(thead) || name.is(tfoot); };
    if (open.is(p))
        return name.has(closesP);
    if (open.is(li))
        return name.is(li);
    if (open.is(dt) || open.is(dd))
        return name.is(dt) || name.is(dd);
    if (open.is(option))
        return name.is(option) || name.is(optgroup);
    if (open.is(td) || open.is(th))
        return name.is(td) || name.is(th) || isRowOrGroup();
    if (open.is(tr))
        return isRowOrGroup();
    return false;
}

bool isAsciiLetter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// One tag of a page as the tokenizer reads it: its name, whether it ends an element, and where it
// begins and ends.
struct Tag {
    Name name;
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
            Tag tag{Name(m_page.sliced(nameBegin, nameEnd - nameBegin)), isEnd, open, end};
            m_pos = end;
            if (!isEnd && tag.name.has(holdsRawText))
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

    // Raw-text elements all have listed names.
    void skipRawText(const Name &name)
    {
        std::array<char16_t, 2 + kLongestName> endTag{u'<', u'/'};
        const std::string_view known = name.known();
        std::copy(known.begin(), known.end(), endTag.begin() + 2);
        const QStringView needle(endTag.data(), qsizetype(2 + known.size()));
        // Only "<" folds to "<": a match begins at one, and the quick search for it finds them.
        for (m_pos = m_page.indexOf(u'<', m_pos); m_pos >= 0; m_pos = m_page.indexOf(u'<', m_pos + 1)) {
            if (m_page.sliced(m_pos).startsWith(needle, Qt::CaseInsensitive))
                return;
        }
        m_pos = m_page.size();
    }

    QStringView m_page;
    qsizetype m_pos = 0;
};

} // namespace

QString withNestingLimited(const QString &page, int maxDepth)
{
    TagReader reader(page);
    std::vector<Name> open;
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
            while (it != open.rend() && !(*it == tag->name) && it->has(hasImpliedEnd))
                ++it;
            if (it != open.rend() && *it == tag->name) {
                open.erase(std::next(it).base(), open.end());
            } else if (!leftOut.isEmpty()) {
                if (const auto count = leftOut.find(tag->name.lowered()); count != leftOut.end() && *count > 0) {
                    --*count;
                    copyUpTo(tag->begin);
                    copied = tag->end;
                }
            }
            continue;
        }
        if (tag->name.has(isVoid))
            continue;
        while (!open.empty() && closesOpen(open.back(), tag->name))
            open.pop_back();
        if (open.size() < std::size_t(std::max(maxDepth, 1))) {
            open.push_back(tag->name);
        } else if (open.back().has(isTablePart) || tag->name.has(isTablePart)) {
            // Ending a table part moves what follows out of its table: such a tag is left out.
            ++leftOut[tag->name.lowered()];
            copyUpTo(tag->begin);
            copied = tag->end;
        } else {
            // The deepest element ends here, and the new one becomes its next sibling.
            copyUpTo(tag->begin);
            out.append(QLatin1String("</") + open.back().lowered() + QLatin1Char('>'));
            open.back() = tag->name;
        }
    }
    if (copied == 0)
        return page;
    out.append(QStringView(page).sliced(copied));
    return out;
}

} // namespace tallowick::html
