#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include <optional>

namespace tallowick {

// " (<byteCount / 1024> KB)", appended to image labels.
QString kilobyteSuffix(qint64 byteCount);

// The image as PNG; nothing when it is null or the encoder fails.
std::optional<QByteArray> pngData(const QImage &image);

// At most limit user-perceived characters, the last of them "…" when the text was cut; a limit
// below 2 never cuts.
QString truncatedWithEllipsis(const QString &text, qint64 limit);

// UTF-8 length without building the bytes; a lone surrogate counts as the U+FFFD it becomes.
qint64 utf8Length(QStringView text);

// Token estimates stand in for a tokenizer: 3 UTF-8 bytes a token for markup, 4 for plain text.
qint64 maxCharactersForTokens(qint64 tokens, bool isMarkup);
qint64 estimatedTokenCount(const QString &text, bool isMarkup);

// The length of the longest whole-character start of text whose UTF-8 form takes at most
// limitBytes; characters are counted within text alone.
qsizetype prefixLengthWithinBytes(QStringView text, qint64 limitBytes);

// The text unchanged when it fits the budget; else its longest whole-character prefix that
// fits together with the suffix, trimmed of white space, followed by the suffix.
QString trimmedToTokenBudget(const QString &text, qint64 tokens, bool isMarkup, const QString &suffix);

// UTF-8 that never fails: each maximal ill-formed subsequence becomes one U+FFFD.
QString decodeUTF8Repairing(const QByteArray &bytes);

} // namespace tallowick
