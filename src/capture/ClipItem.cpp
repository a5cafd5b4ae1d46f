/*
 * Converts clips and their flavours to and from JSON, and defines their equality and emptiness.
 * Decoding checks each field and throws DecodingError on the first malformed one, so one bad clip
 * fails decodeClipItems for the whole list. A flavour's storage is an object with exactly one key:
 * "inline" wraps base64 bytes, "file" wraps a URL, each under "_0". Encoding leaves out every
 * optional field that is absent, and decoding reads an absent one back as nothing.
 */
#include "capture/ClipItem.h"

#include "platform/Errors.h"
#include "platform/Json.h"
#include "platform/Text.h"

#include <QJsonArray>

#include <cmath>

namespace tallowick {

namespace {

const QString kInline = QStringLiteral("inline");
const QString kFile = QStringLiteral("file");
const QString kPayload = QStringLiteral("_0");

// Every kind, searched in this order by requireContentType.
const ClipItem::ContentType kContentTypes[] = {ClipItem::ContentType::text, ClipItem::ContentType::image,
                                               ClipItem::ContentType::file, ClipItem::ContentType::url,
                                               ClipItem::ContentType::other};

// A missing text and a whitespace-only text both count as blank.
bool isBlank(const std::optional<QString> &text)
{
    return !text || text::trimmed(*text).isEmpty();
}

// Two absent texts are equal and one absent text is not. Otherwise text::canonicallyEqual decides.
bool equalTexts(const std::optional<QString> &a, const std::optional<QString> &b)
{
    if (!a || !b)
        return !a && !b;
    return text::canonicallyEqual(*a, *b);
}

// The canonical 8-4-4-4-12 form; either case of hexadecimal digits is read.
QUuid requireUuid(const QJsonObject &object, const QString &key)
{
    // Exactly 36 characters, dashes at positions 8, 13, 18 and 23, and hex digits elsewhere, so a
    // braced form such as "{…}" fails on length.
    const QString text = json::requireString(object, key);
    bool wellFormed = text.size() == 36;
    for (qsizetype i = 0; wellFormed && i < text.size(); ++i) {
        const bool dashPosition = i == 8 || i == 13 || i == 18 || i == 23;
        const char16_t c = text[i].unicode();
        const bool hexDigit = (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
        wellFormed = dashPosition ? c == u'-' : hexDigit;
    }
    if (!wellFormed)
        throw DecodingError(QStringLiteral("The data couldn't be read because \"%1\" is not a valid UUID.").arg(key));
    return QUuid::fromString(text);
}

qint64 requireInt64(const QJsonObject &object, const QString &key)
{
    // For example, 1.5 fails as a fraction, -2^63 passes, and 2^63 fails.
    const double number = json::requireDouble(object, key);
    // 2^63 itself does not fit; every double below it that has no fraction does.
    if (std::trunc(number) != number || number < -9223372036854775808.0 || number >= 9223372036854775808.0)
        throw DecodingError(QStringLiteral("The data couldn't be read because \"%1\" does not fit in Int64.").arg(key));
    return qint64(number);
}

ClipItem::ContentType requireContentType(const QJsonObject &object, const QString &key)
{
    // Names must match exactly as contentTypeName writes them, "other" included.
    const QString name = json::requireString(object, key);
    for (ClipItem::ContentType type : kContentTypes) {
        if (contentTypeName(type) == name)
            return type;
    }
    throw DecodingError(QStringLiteral("The data couldn't be read because \"%1\" is not a known kind.").arg(key));
}

QUrl fileUrlFromJson(const QString &text)
{
    // Strict parsing rejects malformed text; an empty string is rejected as well.
    const QUrl url(text, QUrl::StrictMode);
    if (text.isEmpty() || !url.isValid())
        throw DecodingError(QStringLiteral("Invalid URL string."));
    return url;
}

ClipFlavor::Storage storageFromJson(const QJsonObject &object)
{
    const bool hasInline = object.contains(kInline);
    // Both keys present, or neither, is an error.
    if (hasInline == object.contains(kFile))
        throw DecodingError(QStringLiteral("Invalid number of keys found, expected one."));
    if (hasInline)
        return json::requireBase64(json::requireObject(object, kInline), kPayload);
    return fileUrlFromJson(json::requireString(json::requireObject(object, kFile), kPayload));
}

QJsonObject storageToJson(const ClipFlavor::Storage &storage)
{
    // The URL is fully encoded so that strict parsing reads it back.
    if (const auto *data = std::get_if<QByteArray>(&storage))
        return {{kInline, QJsonObject{{kPayload, QString::fromLatin1(data->toBase64())}}}};
    return {{kFile, QJsonObject{{kPayload, std::get<QUrl>(storage).toString(QUrl::FullyEncoded)}}}};
}

std::optional<ImageBytes> optionalBase64(const QJsonObject &object, const QString &key)
{
    // There is an image only when the key reads as a string, and it must then be valid base64.
    if (!json::optionalString(object, key))
        return std::nullopt;
    return ImageBytes(json::requireBase64(object, key));
}

} // namespace

bool operator==(const ClipFlavor &a, const ClipFlavor &b)
{
    // Inline bytes and a file URL are never equal, even for the same content.
    return text::canonicallyEqual(a.uti, b.uti) && a.bytes == b.bytes && a.approxSize == b.approxSize;
}

bool operator==(const ClipItem &a, const ClipItem &b)
{
    // Texts compare as equalTexts does; the other fields compare exactly.
    return a.id == b.id && equalTexts(a.content, b.content) && a.imageData == b.imageData
        && equalTexts(a.filePath, b.filePath) && a.type == b.type && a.createdAt == b.createdAt
        && a.lastUsedAt == b.lastUsedAt && equalTexts(a.sourceApp, b.sourceApp) && a.flavors == b.flavors;
}

bool ClipItem::isEmpty() const
{
    // The type is not considered: a clip of any kind is empty when it has no image bytes, no
    // flavours, and a blank file path and content.
    return (!imageData || imageData->isEmpty()) && flavors.isEmpty() && isBlank(filePath) && isBlank(content);
}

QString contentTypeName(ClipItem::ContentType type)
{
    switch (type) {
    case ClipItem::ContentType::text:
        return QStringLiteral("text");
    case ClipItem::ContentType::image:
        return QStringLiteral("image");
    case ClipItem::ContentType::file:
        return QStringLiteral("file");
    case ClipItem::ContentType::url:
        return QStringLiteral("url");
    case ClipItem::ContentType::other:
        break;
    }
    // Anything that is not one of the four named kinds is written as "other".
    return QStringLiteral("other");
}

QJsonObject toJson(const ClipFlavor &flavor)
{
    return {{QStringLiteral("uti"), flavor.uti},
            {QStringLiteral("bytes"), storageToJson(flavor.bytes)},
            {QStringLiteral("approxSize"), flavor.approxSize}};
}

QJsonObject toJson(const ClipItem &item)
{
    QJsonObject object{{QStringLiteral("id"), text::uuidText(item.id)},
                       {QStringLiteral("type"), contentTypeName(item.type)},
                       {QStringLiteral("createdAt"), item.createdAt},
                       {QStringLiteral("lastUsedAt"), item.lastUsedAt}};
    if (item.content)
        object.insert(QStringLiteral("content"), *item.content);
    // An image backed by a flavour file is not written here, so its bytes are stored once.
    if (item.imageData && !item.imageData->flavorFile())
        object.insert(QStringLiteral("imageData"), QString::fromLatin1(item.imageData->read()->toBase64()));
    if (item.filePath)
        object.insert(QStringLiteral("filePath"), *item.filePath);
    if (item.sourceApp)
        object.insert(QStringLiteral("sourceApp"), *item.sourceApp);
    if (item.contentFile)
        object.insert(QStringLiteral("contentFile"), item.contentFile->toString(QUrl::FullyEncoded));
    QJsonArray flavors;
    for (const ClipFlavor &flavor : item.flavors)
        flavors.append(toJson(flavor));
    object.insert(QStringLiteral("flavors"), flavors);
    return object;
}

ClipFlavor clipFlavorFromJson(const QJsonValue &value)
{
    const QJsonObject object = json::requireObject(value, QStringLiteral("flavor"));
    ClipFlavor flavor;
    flavor.uti = json::requireString(object, QStringLiteral("uti"));
    flavor.bytes = storageFromJson(json::requireObject(object, QStringLiteral("bytes")));
    flavor.approxSize = requireInt64(object, QStringLiteral("approxSize"));
    return flavor;
}

ClipItem clipItemFromJson(const QJsonValue &value)
{
    const QJsonObject object = json::requireObject(value, QStringLiteral("clip"));
    ClipItem item;
    item.id = requireUuid(object, QStringLiteral("id"));
    item.content = json::optionalString(object, QStringLiteral("content"));
    item.imageData = optionalBase64(object, QStringLiteral("imageData"));
    item.filePath = json::optionalString(object, QStringLiteral("filePath"));
    item.type = requireContentType(object, QStringLiteral("type"));
    item.createdAt = json::requireDouble(object, QStringLiteral("createdAt"));
    item.lastUsedAt = json::requireDouble(object, QStringLiteral("lastUsedAt"));
    item.sourceApp = json::optionalString(object, QStringLiteral("sourceApp"));
    // A contentFile that is present must be a valid URL, or decoding throws.
    if (const auto contentFile = json::optionalString(object, QStringLiteral("contentFile")))
        item.contentFile = fileUrlFromJson(*contentFile);
    // The flavors array is required even when empty; each entry must decode.
    for (const QJsonValue &flavor : json::requireArray(object, QStringLiteral("flavors")))
        item.flavors.append(clipFlavorFromJson(flavor));
    return item;
}

QByteArray encodeClipItems(const QList<ClipItem> &items)
{
    QJsonArray array;
    for (const ClipItem &item : items)
        array.append(toJson(item));
    // Every clip is written; nothing is skipped.
    return json::toBytes(array);
}

QList<ClipItem> decodeClipItems(const QByteArray &bytes)
{
    QList<ClipItem> items;
    // The bytes must parse as a JSON array, and any clip that fails to decode throws for the whole
    // list.
    for (const QJsonValue &value : json::parseArray(bytes))
        items.append(clipItemFromJson(value));
    return items;
}

} // namespace tallowick
