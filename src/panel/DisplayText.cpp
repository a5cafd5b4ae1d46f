/*
 * Turns clips, chat turns and saved prompts into the strings the panel and tray menu show. A
 * private clipTitle picks the text by clip kind and serves chip, quick-paste and menu titles with
 * different limits; text and URL titles come from text::shownPrefix with visibleWhiteSpace
 * applied. Image tooltips read only the image header, dates use the locale's short format, and
 * plainToolTip wraps outside text so Qt shows it literally.
 */
#include "panel/DisplayText.h"

#include "capture/TextUtilities.h"
#include "platform/Dates.h"
#include "platform/Text.h"

#include <QImageReader>
#include <QLocale>
#include <QStringList>
#include <QTextBoundaryFinder>

#include <memory>

namespace tallowick {

namespace {
constexpr qsizetype kToolTipCharacters = 500;
constexpr qsizetype kChipTitleCharacters = 60;
constexpr qsizetype kMenuTitleCharacters = 48;
constexpr qint64 kMenuToolTipTextCharacters = 200;
// A saved prompt's title: whole up to this many characters, else both ends of this length.
constexpr qsizetype kLongestWholeTitle = 80;
constexpr qsizetype kTitleEnd = 39;

QString kilobytes(const std::optional<ImageBytes> &bytes)
{
    // Whole kilobytes rounded down: 1500 bytes gives "1", no bytes "0".
    return QString::number(bytes ? bytes->size() / 1024 : 0);
}

// Reads only the image header: the tooltip needs the size, not the pixels.
std::optional<QSize> imageSize(const ImageBytes &bytes)
{
    const std::unique_ptr<QIODevice> device = bytes.open();
    if (!device)
        return std::nullopt;
    QImageReader reader(device.get());
    if (!reader.canRead())
        return std::nullopt;
    const QSize size = reader.size();
    if (!size.isValid())
        return std::nullopt;
    return size;
}

// The positions where each user-perceived character starts, and the text's end.
QList<qsizetype> graphemeBoundaries(const QString &text)
{
    QList<qsizetype> boundaries;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    // toNextBoundary returns -1 after the end, so the last entry is text.size(): "ab" gives [0, 1,
    // 2], one more entry than characters.
    for (qsizetype at = 0; at >= 0; at = finder.toNextBoundary())
        boundaries.append(at);
    return boundaries;
}

QString dateText(double seconds)
{
    // The seconds become a date, shown in local time.
    return QLocale().toString(dateFromReferenceSeconds(seconds).toLocalTime(), QLocale::ShortFormat);
}

// By kind: the content with visible white space cut to the limits, "Image (n KB)", the file name,
// or "Item".
QString clipTitle(const ClipItem &clip, qsizetype maxLength, qsizetype maxCharacters)
{
    switch (clip.type) {
    case ClipItem::ContentType::text:
    case ClipItem::ContentType::url:
        // A missing content shows as an empty title.
        return text::shownPrefix(clip.content.value_or(QString()), maxLength, maxCharacters, &visibleWhiteSpace);
    case ClipItem::ContentType::image:
        return clip.imageData ? QStringLiteral("Image") + kilobyteSuffix(clip.imageData->size()) : QStringLiteral("Image");
    case ClipItem::ContentType::file:
        return clip.filePath ? lastPathComponent(*clip.filePath) : QStringLiteral("File");
    case ClipItem::ContentType::other:
        break;
    }
    return QStringLiteral("Item");
}
} // namespace

QString visibleWhiteSpace(const QString &text)
{
    QString result = text;
    // "a b\r\n" gives "a·b↩︎⏎".
    result.replace(u'\r', QStringLiteral(u"\u21A9\uFE0E"));
    result.replace(u'\n', QStringLiteral(u"\u23CE"));
    result.replace(u'\t', QStringLiteral(u"\u21E5"));
    result.replace(u' ', QStringLiteral(u"\u00B7"));
    return result;
}

QString plainToolTip(const QString &text)
{
    // Empty stays empty, so no markup turns an absent tooltip into a blank one.
    if (text.isEmpty())
        return {};
    QString escaped = text.toHtmlEscaped();
    // "\r\n" goes first so it makes one break, not two: "a\r\nb" gives "a<br>b".
    escaped.replace(QStringLiteral("\r\n"), QStringLiteral("<br>"));
    escaped.replace(u'\r', QStringLiteral("<br>"));
    escaped.replace(u'\n', QStringLiteral("<br>"));
    // Qt shows a tooltip as rich text only when it guesses so; the paragraph makes it certain, so
    // that the escapes are always decoded, and keeps runs of spaces as they are.
    return QStringLiteral("<p style=\"white-space:pre-wrap\">") + escaped + QStringLiteral("</p>");
}


QString numberedTitle(qsizetype index, const QString &title)
{
    // index is zero-based: 0 gives "1. ".
    return QString::number(index + 1) + QStringLiteral(". ") + title;
}

QString lastPathComponent(const QString &path)
{
    qsizetype end = path.size();
    // end stops at 1, so a path of only slashes keeps its first one and returns "/".
    while (end > 1 && path[end - 1] == u'/')
        --end;
    const QString stripped = path.left(end);
    if (stripped == QStringLiteral("/"))
        return stripped;
    // Without a slash lastIndexOf gives -1 and the whole path returns; "/a/b/" gives "b", and an
    // empty path gives "".
    return stripped.mid(stripped.lastIndexOf(u'/') + 1);
}

QString savedPromptTitle(const QString &prompt)
{
    const QList<qsizetype> boundaries = graphemeBoundaries(prompt);
    // Counted in graphemes, so no user-perceived character is split.
    const qsizetype characters = boundaries.size() - 1;
    if (characters <= kLongestWholeTitle)
        return prompt;
    // For 100 characters: the first 39 (up to boundaries[39]), "…", then from boundaries[61] the
    // last 39.
    return prompt.left(boundaries[kTitleEnd]) + QChar(0x2026) + prompt.mid(boundaries[characters - kTitleEnd]);
}

QString chipTitle(const ClipItem &clip)
{
    // A chip gives an image without bytes a size too.
    if (clip.type == ClipItem::ContentType::image && !clip.imageData)
        return QStringLiteral("Image") + kilobyteSuffix(0);
    // Chips are cut by characters only, not by UTF-16 length.
    return clipTitle(clip, text::unlimited, kChipTitleCharacters);
}

QString contextRowTitle(const ClipItem &clip, int index)
{
    return numberedTitle(index, chipTitle(clip));
}

QString contextPreviewHeader(ClipItem::ContentType type)
{
    switch (type) {
    case ClipItem::ContentType::text:
        return QStringLiteral("Text:");
    case ClipItem::ContentType::image:
        return QStringLiteral("Image:");
    case ClipItem::ContentType::file:
        return QStringLiteral("File:");
    case ClipItem::ContentType::url:
        return QStringLiteral("URL:");
    case ClipItem::ContentType::other:
        break;
    }
    return QStringLiteral("Item:");
}

QString contextPreviewText(const ClipItem &clip, const QString &rowTitle)
{
    switch (clip.type) {
    case ClipItem::ContentType::text:
    case ClipItem::ContentType::url:
        // The preview shows the whole content, uncut.
        return clip.content.value_or(QString());
    case ClipItem::ContentType::image:
        // "(12 KB image)"; without bytes, "(0 KB image)".
        return QStringLiteral("(") + kilobytes(clip.imageData) + QStringLiteral(" KB image)");
    case ClipItem::ContentType::file:
        return clip.filePath ? lastPathComponent(*clip.filePath) : QStringLiteral("File");
    case ClipItem::ContentType::other:
        break;
    }
    return rowTitle;
}

QString historyPreviewHeader(ChatTurn::Who who)
{
    // Every other speaker is shown as the assistant.
    return who == ChatTurn::Who::user ? QStringLiteral("You:") : QStringLiteral("Assistant:");
}

QString historyRowTitle(const ChatTurn &turn)
{
    const QString prefix = turn.who == ChatTurn::Who::user ? QStringLiteral("You: ") : QStringLiteral("Assistant: ");
    // Cut to a row's UTF-16 length, with no character limit.
    return prefix + text::shownPrefix(turn.text, maxRowLength, text::unlimited, &visibleWhiteSpace);
}

QString quickPasteRowTitle(const ClipItem &clip, qsizetype maxLength)
{
    // Limited by length only; the character count is unlimited.
    return clipTitle(clip, maxLength, text::unlimited);
}

std::optional<QString> quickPasteRowToolTip(const ClipItem &clip)
{
    switch (clip.type) {
    case ClipItem::ContentType::text:
    case ClipItem::ContentType::url:
        if (!clip.content)
            return std::nullopt;
        // The first 500 characters, raw; the widget escapes them.
        return text::prefixCharacters(*clip.content, kToolTipCharacters);
    case ClipItem::ContentType::image: {
        if (!clip.imageData)
            return std::nullopt;
        // Only the header is read, so hovering a large image does not decode it.
        const auto size = imageSize(*clip.imageData);
        if (!size)
            return std::nullopt;
        return QStringLiteral("Image %1\u00D7%2 px").arg(size->width()).arg(size->height());
    }
    case ClipItem::ContentType::file:
        // The path as stored; a file clip without one has no tooltip.
        return clip.filePath;
    case ClipItem::ContentType::other:
        break;
    }
    return std::nullopt;
}

QString clipMenuTitle(const ClipItem &clip, int position)
{
    return numberedTitle(position, clipTitle(clip, text::unlimited, kMenuTitleCharacters));
}

QString clipMenuToolTip(const ClipItem &clip)
{
    QStringList parts;
    if (clip.sourceApp)
        parts.append(QStringLiteral("from ") + *clip.sourceApp);
    // Both dates always appear; only a text clip with content adds its text, cut to 200
    // characters.
    parts.append(QStringLiteral("created ") + dateText(clip.createdAt));
    parts.append(QStringLiteral("used ") + dateText(clip.lastUsedAt));
    if (clip.type == ClipItem::ContentType::text && clip.content)
        parts.append(truncatedWithEllipsis(*clip.content, kMenuToolTipTextCharacters));
    return parts.join(QStringLiteral(" \u2022 "));
}

} // namespace tallowick
