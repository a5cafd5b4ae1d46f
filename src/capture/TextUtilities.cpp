/*
 * Helpers for text sizes and cuts measured in UTF-8 bytes, for rough token budgets, for PNG
 * encoding and for decoding UTF-8 that may be ill-formed. utf8Length is the shared measure: it
 * counts bytes without encoding, and the token functions and prefixLengthWithinBytes build on it.
 * trimmedToTokenBudget turns a token count into a byte limit, takes a whole-grapheme prefix within
 * it and adds the suffix. decodeUTF8Repairing checks each lead byte against the table in leadOf
 * and emits U+FFFD for every sequence that does not complete.
 */
#include "capture/TextUtilities.h"

#include "platform/Text.h"

#include <QBuffer>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace tallowick {

namespace {

constexpr char16_t kReplacement = 0xFFFD;

// For a lead byte, the length of its sequence and the range its second byte must lie in
// (the well-formed sequences of Unicode's table 3-7); length 0 for a byte that cannot lead.
struct Lead {
    // Total bytes of the sequence, lead included; 0 marks a byte that can start no sequence.
    int length;
    // low and high bound only the byte right after the lead; later continuation bytes take the
    // plain 0x80–0xBF range.
    uchar low;
    uchar high;
};

Lead leadOf(uchar b)
{
    // C0 and C1 are left out because they could only encode ASCII in two bytes.
    if (b >= 0xC2 && b <= 0xDF)
        return {2, 0x80, 0xBF};
    if (b == 0xE0)
        return {3, 0xA0, 0xBF};
    // ED is capped at 9F so that no surrogate code point (D800–DFFF) can be decoded.
    if (b == 0xED)
        return {3, 0x80, 0x9F};
    if (b >= 0xE1 && b <= 0xEF)
        return {3, 0x80, 0xBF};
    if (b == 0xF0)
        return {4, 0x90, 0xBF};
    // F4 is capped at 8F so that nothing above U+10FFFF can be decoded.
    if (b == 0xF4)
        return {4, 0x80, 0x8F};
    if (b >= 0xF1 && b <= 0xF3)
        return {4, 0x80, 0xBF};
    return {0, 0, 0};
}

} // namespace

qint64 utf8Length(QStringView text)
{
    qint64 length = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < 0x80) {
            length += 1;
        } else if (c < 0x800) {
            length += 2;
        } else if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            length += 4;
            ++i;
        } else {
            length += 3;
        }
    }
    return length;
}

QString kilobyteSuffix(qint64 byteCount)
{
    // Integer division rounds down: 1536 bytes give " (1 KB)" and 1023 give " (0 KB)".
    return QStringLiteral(" (%1 KB)").arg(byteCount / 1024);
}

std::optional<QByteArray> pngData(const QImage &image)
{
    if (image.isNull())
        return std::nullopt;
    QByteArray png;
    QBuffer buffer(&png);
    // An encoder that reports success but writes nothing still counts as failure.
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG") || png.isEmpty())
        return std::nullopt;
    return png;
}

QString truncatedWithEllipsis(const QString &text, qint64 limit)
{
    if (limit < 2)
        return text;
    return text::shownPrefix(text, text::unlimited, limit);
}

qint64 maxCharactersForTokens(qint64 tokens, bool isMarkup)
{
    if (tokens < 1)
        return 0;
    return tokens * (isMarkup ? 3 : 4);
}

qint64 estimatedTokenCount(const QString &text, bool isMarkup)
{
    const qint64 perToken = isMarkup ? 3 : 4;
    // Rounds up, so any non-empty text is at least one token: 10 bytes of plain text give (10 + 3)
    // / 4 = 3 tokens.
    return (utf8Length(text) + perToken - 1) / perToken;
}

QString trimmedToTokenBudget(const QString &text, qint64 tokens, bool isMarkup, const QString &suffix)
{
    if (tokens < 1)
        return {};
    // The suffix's bytes come out of the budget first; 10 plain tokens are 40 bytes, and a 5-byte
    // suffix leaves 35 for the text. A suffix larger than the budget leaves 0.
    const qint64 limit = std::max<qint64>(0, maxCharactersForTokens(tokens, isMarkup) - utf8Length(suffix));
    if (utf8Length(text) <= limit)
        return text;
    // The cut text is trimmed before the suffix goes on, so the white space at the cut is dropped.
    return text::trimmed(text.left(prefixLengthWithinBytes(text, limit))) + suffix;
}

qsizetype prefixLengthWithinBytes(QStringView text, qint64 limitBytes)
{
    // A unit takes at least one byte, so the prefix ends within limitBytes units; the finder reads
    // one code point past that, which decides the boundary there.
    if (limitBytes < 0)
        return 0;
    qsizetype window = qsizetype(std::min<qint64>(limitBytes, text.size()));
    // The 2 extra units let the finder see the code point after the window, so a grapheme that
    // ends exactly at the window edge is found whole.
    window = std::min(window + 2, text.size());
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.constData(), window);
    qsizetype end = 0;
    qint64 total = 0;
    for (qsizetype next = finder.toNextBoundary(); next > 0; next = finder.toNextBoundary()) {
        total += utf8Length(text.mid(end, next - end));
        // Stops at the first grapheme that overflows, so a long cluster is never split; end stays
        // at the last boundary that fit.
        if (total > limitBytes)
            break;
        end = next;
    }
    return end;
}

QString decodeUTF8Repairing(const QByteArray &bytes)
{
    QString result;
    result.reserve(bytes.size());
    const auto *data = reinterpret_cast<const uchar *>(bytes.constData());
    const qsizetype size = bytes.size();
    qsizetype i = 0;
    while (i < size) {
        const uchar b = data[i];
        if (b < 0x80) {
            result.append(QChar(b));
            ++i;
            continue;
        }
        const Lead lead = leadOf(b);
        // Keeps only the lead byte's payload bits: 0x1F for a 2-byte lead, 0x0F for 3, 0x07 for 4.
        char32_t code = b & (0x7F >> lead.length);
        qsizetype j = i + 1;
        // Stops at the end of the data or at the first byte outside the allowed range; j is then
        // just past the last byte that fitted.
        for (int k = 1; k < lead.length && j < size; ++k, ++j) {
            const uchar low = k == 1 ? lead.low : 0x80;
            const uchar high = k == 1 ? lead.high : 0xBF;
            if (data[j] < low || data[j] > high)
                break;
            code = (code << 6) | (data[j] & 0x3F);
        }
        // The sequence is used only when every byte fitted. E2 82 at the end of the data stops
        // with j − i = 2, so both bytes become one U+FFFD.
        if (lead.length > 0 && j - i == lead.length && QChar::requiresSurrogates(code)) {
            result.append(QChar(QChar::highSurrogate(code)));
            result.append(QChar(QChar::lowSurrogate(code)));
        } else if (lead.length > 0 && j - i == lead.length) {
            result.append(QChar(char16_t(code)));
        } else {
            // The lead byte and the continuation bytes that fitted it form one bad sequence.
            result.append(QChar(kReplacement));
        }
        // At least one byte always moves. E0 80 gives two replacements: 80 is below E0's A0
        // minimum, so only E0 is used, and the lone 80 then has length 0.
        i = std::max(j, i + 1);
    }
    return result;
}

} // namespace tallowick
