#pragma once

#include <QByteArray>
#include <QRegularExpression>
#include <QString>
#include <QUuid>

#include <limits>
#include <optional>

namespace tallowick::text {

// The identifier in its standard upper-case text form, without braces.
QString uuidText(const QUuid &id);

// The bytes as UTF-8, or nothing when they are not well-formed UTF-8.
std::optional<QString> decodeUtf8Strict(const QByteArray &bytes);

// Unicode white space and line breaks: the separators, the ASCII controls \t to \r, and U+0085.
inline bool isWhiteSpace(QChar c)
{
    const char16_t u = c.unicode();
    if (u < 0x80)
        return u == u' ' || (u >= u'\t' && u <= u'\r');
    return u == 0x85 || c.isSpace();
}

// Trims Unicode white space and line breaks from both ends.
QString trimmed(const QString &text);

// The text trimmed as above; nothing when that leaves it empty.
std::optional<QString> trimmedNonEmpty(const std::optional<QString> &text);

// Number of user-perceived characters (extended grapheme clusters). Reads the whole text.
qsizetype characterCount(const QString &text);

// Where the first n user-perceived characters end (the text's length when it has fewer), reading
// only as far as that needs.
qsizetype characterEnd(QStringView text, qsizetype n);

// The first n user-perceived characters, or the whole text when shorter.
QString prefixCharacters(const QString &text, qsizetype n);

// The most of an outside text one label shows: a few screens of an alert's scrolling text. Laying
// out a text costs time in proportion to its length, on the main thread.
inline constexpr qsizetype maxShownLength = 4000;
inline constexpr qsizetype unlimited = std::numeric_limits<qsizetype>::max();

// Maps each UTF-16 unit on its own, so that it turns a start of a text into a start of the result.
using UnitTransform = QString (*)(const QString &);

// What is shown of an outside text, computed from a bounded start of it: transform(text) (the text
// itself without one) unchanged when it has at most maxLength UTF-16 units and at most
// maxCharacters user-perceived characters; else its start, cut at a character boundary, and "…",
// within both limits. Only as much of the text is read and transformed as the cut needs.
QString shownPrefix(const QString &text, qsizetype maxLength = maxShownLength, qsizetype maxCharacters = unlimited,
                    UnitTransform transform = nullptr);

// Unicode canonical equivalence: the same text after NFC normalisation.
bool canonicallyEqual(const QString &a, const QString &b);

// A regular expression in which \w, \s, \b and the character classes follow Unicode.
QRegularExpression unicodePattern(const QString &pattern);

} // namespace tallowick::text
