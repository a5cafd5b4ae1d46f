/*
 * Converts between MIME types and pasteboard type identifiers, turning MIME clipboard data into
 * pasteboard representations. Eight common types map both ways through one table, and any other
 * string passes through unchanged in either direction, so an unknown type survives a round trip. A
 * URI list becomes at most one file URL and one other URL representation. Selection protocol
 * targets are recognised so that they can be skipped.
 */
#include "platform/PasteboardTypes.h"

#include <QStringList>

#include <array>
#include <optional>
#include <utility>

namespace tallowick {

namespace {
constexpr std::array<std::pair<QLatin1StringView, QLatin1StringView>, 8> kMimeToIdentifier{{
    {QLatin1StringView("text/plain"), uti::plainText},
    {QLatin1StringView("text/html"), uti::html},
    {QLatin1StringView("text/rtf"), uti::rtf},
    {QLatin1StringView("image/png"), uti::png},
    {QLatin1StringView("image/tiff"), uti::tiff},
    {QLatin1StringView("image/jpeg"), uti::jpeg},
    {QLatin1StringView("image/heic"), uti::heic},
    {QLatin1StringView("application/pdf"), uti::pdf},
}};

bool isFileUri(const QByteArray &uri)
{
    return uri.size() >= 5 && uri.first(5).compare("file:", Qt::CaseInsensitive) == 0;
}

// One URI a line; "#" starts a comment.
void appendUriList(PasteboardItem &item, const QByteArray &list)
{
    std::optional<QByteArray> fileUri;
    std::optional<QByteArray> otherUri;
    // Trimming each line also drops the carriage return of "\r\n" line ends.
    for (const QByteArray &line : list.split('\n')) {
        const QByteArray uri = line.trimmed();
        if (uri.isEmpty() || uri.startsWith('#'))
            continue;
        std::optional<QByteArray> &slot = isFileUri(uri) ? fileUri : otherUri;
        if (!slot)
            slot = uri;
    }
    if (fileUri)
        item.representations.append({uti::fileURL, *fileUri});
    if (otherUri)
        item.representations.append({uti::url, *otherUri});
}
} // namespace

QString typeIdentifierForMimeType(const QString &mimeType)
{
    for (const auto &[mime, identifier] : kMimeToIdentifier) {
        if (mimeType == mime)
            return identifier;
    }
    return mimeType;
}

QString mimeTypeForTypeIdentifier(const QString &typeIdentifier)
{
    for (const auto &[mime, identifier] : kMimeToIdentifier) {
        if (typeIdentifier == identifier)
            return mime;
    }
    return typeIdentifier;
}

bool isMetaTarget(const QString &mimeType)
{
    // These name X11 selection protocol targets, plus Qt's internal image type, rather than
    // clipboard data.
    static const QStringList metaTargets{
        QStringLiteral("TARGETS"),  QStringLiteral("TIMESTAMP"), QStringLiteral("MULTIPLE"),
        QStringLiteral("SAVE_TARGETS"), QStringLiteral("DELETE"), QStringLiteral("application/x-qt-image"),
    };
    return metaTargets.contains(mimeType);
}

void appendMimeRepresentation(PasteboardItem &item, const QString &mimeType, const QByteArray &data)
{
    // A URI list may add zero, one or two representations. Every other type adds exactly one,
    // under its converted identifier.
    if (mimeType == QLatin1StringView("text/uri-list"))
        appendUriList(item, data);
    else
        item.representations.append({typeIdentifierForMimeType(mimeType), data});
}

} // namespace tallowick
