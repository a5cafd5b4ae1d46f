/*
 * Text helpers built on Qt's Unicode support: white-space trimming, strict UTF-8 decoding, and
 * counting and cutting by grapheme clusters. characterEnd and shownPrefix work on a growing start
 * of the text rather than the whole. They try a start of about twice the wanted size and ask
 * whether that start alone settles the answer. If it does not, they double the start until it does
 * or covers the whole text. A start never ends between the halves of a surrogate pair.
 */
#include "platform/Text.h"

#include <QStringDecoder>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace tallowick::text {

QString uuidText(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

std::optional<QString> decodeUtf8Strict(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString result = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return result;
}

QString trimmed(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isWhiteSpace(text.at(begin)))
        ++begin;
    while (end > begin && isWhiteSpace(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

std::optional<QString> trimmedNonEmpty(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    QString result = trimmed(*text);
    if (result.isEmpty())
        return std::nullopt;
    return result;
}

qsizetype characterCount(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    // toNextBoundary gives -1 past the end, so an empty text counts 0 and each later boundary
    // counts one cluster.
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

namespace {

// Whether start alone decides if position is a character boundary: that depends on the text
// before it and on the code point that begins there. With more, start is followed by more text.
bool decides(QStringView start, bool more, qsizetype position)
{
    // With nothing after start, start is the whole text and the finder's answer is final.
    if (!more)
        return true;
    if (position >= start.size())
        return false;
    // The code point at position must lie wholly inside start: with size 5 and a high surrogate at
    // 4, 4 + 2 > 5 gives no answer.
    return position + (start[position].isHighSurrogate() ? 2 : 1) <= start.size();
}

std::optional<qsizetype> characterEndWithin(QStringView start, bool more, qsizetype n)
{
    if (n <= 0)
        return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, start.data(), start.size());
    qsizetype position = 0;
    for (qsizetype i = 0; i < n; ++i) {
        position = finder.toNextBoundary();
        if (position < 0)
            return more ? std::nullopt : std::optional<qsizetype>(start.size());
    }
    if (!decides(start, more, position))
        return std::nullopt;
    return position;
}

std::optional<qsizetype> boundaryAtOrBefore(QStringView start, bool more, qsizetype position)
{
    if (!decides(start, more, position))
        return std::nullopt;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, start.data(), start.size());
    finder.setPosition(position);
    if (finder.isAtBoundary())
        return position;
    // A position inside a cluster moves back to that cluster's start; max keeps a -1 from the
    // finder at 0.
    return std::max<qsizetype>(finder.toPreviousBoundary(), 0);
}

// shownPrefix of a text whose start (transformed) this is; nothing when the start is too short to
// tell.
std::optional<QString> cutWithin(const QString &start, bool more, qsizetype maxLength, qsizetype maxCharacters)
{
    qsizetype end = start.size();
    bool cut = false;
    if (maxCharacters != unlimited) {
        // A limit's last character ending before start's end means the text has more characters
        // than allowed. One fewer is then kept, leaving room for the ellipsis. For example,
        // "abcdef" with a limit of 3 gives "ab…".
        const auto after = characterEndWithin(start, more, maxCharacters);
        if (!after)
            return std::nullopt;
        if (*after < start.size()) {
            end = *characterEndWithin(start, more, maxCharacters - 1);
            cut = true;
        }
    }
    // The whole is longer than start: with start as long as the limit, the length cut is certain.
    const bool longer = more ? start.size() >= maxLength : start.size() > maxLength;
    if (longer) {
        // The cut lies at maxLength - 1 or earlier, so the single-unit ellipsis keeps the result
        // within maxLength: a limit of 4000 keeps at most 3999 units before it.
        const auto lengthEnd = boundaryAtOrBefore(start, more, std::max<qsizetype>(maxLength - 1, 0));
        if (!lengthEnd)
            return std::nullopt;
        end = std::min(end, *lengthEnd);
        cut = true;
    } else if (more && !cut) {
        // Start fits both limits but the text goes on, so whether the whole fits is still open.
        return std::nullopt;
    }
    if (!cut)
        return start;
    return start.left(end) + QChar(0x2026);
}

qsizetype saturatingSum(qsizetype a, qsizetype b)
{
    // Caps at unlimited instead of overflowing, since a + b exceeds it exactly when a > unlimited
    // - b (b not negative).
    return a > unlimited - b ? unlimited : a + b;
}

} // namespace

qsizetype characterEnd(QStringView text, qsizetype n)
{
    // 2n + 8 units is the first guess; saturation keeps a huge n from overflowing.
    qsizetype take = saturatingSum(saturatingSum(n, n), 8);
    for (;;) {
        if (take >= text.size())
            return *characterEndWithin(text, false, n);
        if (text[take - 1].isHighSurrogate())
            ++take;
        if (const auto end = characterEndWithin(text.first(take), true, n))
            return *end;
        // Each undecided try doubles the start, so a text of length L needs about log2(L) finder
        // passes.
        take = saturatingSum(take, take);
    }
}

QString prefixCharacters(const QString &text, qsizetype n)
{
    return text.left(characterEnd(text, n));
}

QString shownPrefix(const QString &text, qsizetype maxLength, qsizetype maxCharacters, UnitTransform transform)
{
    const auto shown = [transform](const QString &start) { return transform ? transform(start) : start; };
    // Enough for the usual case at once; a start too short to tell (long clusters) grows.
    qsizetype take = std::min(saturatingSum(maxLength, 2), saturatingSum(saturatingSum(maxCharacters, maxCharacters), 8));
    for (;;) {
        if (take >= text.size())
            return *cutWithin(shown(text), false, maxLength, maxCharacters);
        if (text[take - 1].isHighSurrogate())
            ++take;
        if (auto cut = cutWithin(shown(text.left(take)), true, maxLength, maxCharacters))
            return *cut;
        take = saturatingSum(take, take);
    }
}

bool canonicallyEqual(const QString &a, const QString &b)
{
    // Plain equality is tried first, so identical texts skip both normalisations.
    return a == b || a.normalized(QString::NormalizationForm_C) == b.normalized(QString::NormalizationForm_C);
}

QRegularExpression unicodePattern(const QString &pattern)
{
    return QRegularExpression(pattern, QRegularExpression::UseUnicodePropertiesOption);
}

} // namespace tallowick::text
