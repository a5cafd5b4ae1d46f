/*
 * Builds the texts of the context, history and quick-paste list rows: titles, preview headers and
 * bodies, tooltips and a history identity key, each chosen by the clip kind or the turn's speaker.
 */
#include "panel/ListTexts.h"

#include "capture/TextUtilities.h"
#include "panel/DisplayText.h"
#include "platform/Text.h"

#include <QBuffer>
#include <QImageReader>

#include <cmath>

namespace tallowick {

namespace {
constexpr double kUnixSecondsAtReferenceDate = 978307200.0;
constexpr qsizetype kToolTipCharacters = 500;

QString kilobytes(const std::optional<QByteArray> &bytes)
{
    // Integer division drops the remainder: 1536 bytes give "1", and no data gives "0".
    return QString::number(bytes ? bytes->size() / 1024 : 0);
}

// Reads only the image header: the tooltip needs the size, not the pixels.
std::optional<QSize> imageSize(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    QImageReader reader(&buffer);
    // Bytes that no image reader recognises, or a header without a valid size, give no tooltip at
    // all.
    if (!reader.canRead())
        return std::nullopt;
    const QSize size = reader.size();
    if (!size.isValid())
        return std::nullopt;
    return size;
}
} // namespace

QString numberedTitle(qsizetype index, const QString &title)
{
    // The index counts from 0, so index 0 puts "1. " before the title.
    return QString::number(index + 1) + QStringLiteral(". ") + title;
}

QString lastPathComponent(const QString &path)
{
    qsizetype end = path.size();
    // Trailing slashes are dropped but the first character never is, so "///" leaves "/" and
    // "/a/b//" leaves "/a/b".
    while (end > 1 && path[end - 1] == u'/')
        --end;
    const QString stripped = path.left(end);
    if (stripped == QStringLiteral("/"))
        return stripped;
    // With no slash lastIndexOf gives -1 and the whole text comes back, so "b.txt" stays "b.txt";
    // an empty path gives an empty result.
    return stripped.mid(stripped.lastIndexOf(u'/') + 1);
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
        // Text and URL clips without content show an empty preview.
        return clip.content.value_or(QString());
    case ClipItem::ContentType::image:
        return QStringLiteral("(") + kilobytes(clip.imageData) + QStringLiteral(" KB image)");
    case ClipItem::ContentType::file:
        return clip.filePath ? lastPathComponent(*clip.filePath) : QStringLiteral("File");
    case ClipItem::ContentType::other:
        break;
    }
    // Only the other kind reaches this line, as every named kind returns inside the switch.
    return rowTitle;
}

QString historyPreviewHeader(ChatTurn::Who who)
{
    return who == ChatTurn::Who::user ? QStringLiteral("You:") : QStringLiteral("Assistant:");
}

QString historyRowTitle(const ChatTurn &turn)
{
    const QString prefix = turn.who == ChatTurn::Who::user ? QStringLiteral("You: ") : QStringLiteral("Assistant: ");
    return prefix + visibleWhiteSpace(turn.text);
}

QString historyIdentityKey(const ChatTurn &turn)
{
    // turn.at counts seconds from the reference date; adding the offset gives Unix seconds, and
    // trunc drops the fraction, so at = 10.2 and at = 10.9 give the same seconds in the key.
    const auto unixSeconds = qint64(std::trunc(turn.at + kUnixSecondsAtReferenceDate));
    return whoName(turn.who) + u'|' + QString::number(unixSeconds) + u'|' + turn.text;
}

QString quickPasteRowTitle(const ClipItem &clip)
{
    switch (clip.type) {
    case ClipItem::ContentType::text:
    case ClipItem::ContentType::url:
        return visibleWhiteSpace(clip.content.value_or(QString()));
    case ClipItem::ContentType::image:
        return clip.imageData ? QStringLiteral("Image") + kilobyteSuffix(*clip.imageData) : QStringLiteral("Image");
    case ClipItem::ContentType::file:
        return clip.filePath ? lastPathComponent(*clip.filePath) : QStringLiteral("File");
    case ClipItem::ContentType::other:
        break;
    }
    return QStringLiteral("Item");
}

std::optional<QString> quickPasteRowToolTip(const ClipItem &clip)
{
    switch (clip.type) {
    case ClipItem::ContentType::text:
    case ClipItem::ContentType::url:
        if (!clip.content)
            return std::nullopt;
        // Text and URL tooltips pass kToolTipCharacters (500) as the limit to
        // text::prefixCharacters; a clip without content has no tooltip.
        return text::prefixCharacters(*clip.content, kToolTipCharacters);
    case ClipItem::ContentType::image: {
        if (!clip.imageData)
            return std::nullopt;
        const auto size = imageSize(*clip.imageData);
        if (!size)
            return std::nullopt;
        return QStringLiteral("Image %1\u00D7%2 px").arg(size->width()).arg(size->height());
    }
    case ClipItem::ContentType::file:
        // Files show their whole path, or no tooltip when the path is absent.
        return clip.filePath;
    case ClipItem::ContentType::other:
        break;
    }
    return std::nullopt;
}

} // namespace tallowick
