/*
 * Gives chat parts and messages their derived forms: a data URL, a plain-text flattening,
 * equality, role names, and the JSON form of a part with its strict decoding. Encoding and
 * decoding share the kind tags kText, kImageURL and kImageData, so a part written by toJson reads
 * back as an equal part.
 */
#include "chat/ChatModel.h"

#include "platform/Json.h"
#include "platform/Text.h"

#include <QJsonArray>

namespace tallowick {

namespace {

const QString kText = QStringLiteral("text");
const QString kImageURL = QStringLiteral("imageURL");
const QString kImageData = QStringLiteral("imageData");

QString base64(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toBase64());
}

} // namespace

std::optional<QString> ChatPart::dataURL() const
{
    if (const auto *url = std::get_if<ImageURL>(&value)) {
        // Only an image URL already in the data scheme, matched in any letter case, is returned,
        // and then exactly as written; any other URL gives nothing.
        if (url->url.toLower().startsWith(QLatin1String("data:")))
            return url->url;
        return std::nullopt;
    }
    if (const auto *image = std::get_if<ImageData>(&value))
        return QStringLiteral("data:") + image->mime + QStringLiteral(";base64,") + base64(image->data);
    return std::nullopt;
}

bool ChatPart::operator==(const ChatPart &other) const
{
    // Parts are equal only when both hold the same alternative; this check is what makes the
    // std::get on other below safe.
    if (value.index() != other.value.index())
        return false;
    if (const auto *t = std::get_if<Text>(&value))
        return t->text == std::get<Text>(other.value).text;
    if (const auto *u = std::get_if<ImageURL>(&value))
        return u->url == std::get<ImageURL>(other.value).url;
    const auto &a = std::get<ImageData>(value);
    const auto &b = std::get<ImageData>(other.value);
    return a.data == b.data && a.mime == b.mime;
}

QString ChatMessage::flattenedText() const
{
    QString joined;
    for (const ChatPart &part : parts) {
        if (const auto *t = std::get_if<ChatPart::Text>(&part.value)) {
            joined += t->text;
        } else if (const auto *u = std::get_if<ChatPart::ImageURL>(&part.value)) {
            joined += QStringLiteral("\n[Image URL attachment]\n") + u->url;
        } else {
            const auto &image = std::get<ChatPart::ImageData>(part.value);
            // Sizes are whole KB, rounded down: 1500 bytes show as 1 KB, and 900 bytes as 0 KB.
            joined += QStringLiteral("\n[Image attachment: %1, %2 KB]").arg(image.mime).arg(image.data.size() / 1024);
        }
    }
    // Trimming drops the newline that an image part puts first when it opens the message.
    return text::trimmed(joined);
}

QString roleName(ChatMessage::Role role)
{
    switch (role) {
    case ChatMessage::Role::system:
        return QStringLiteral("system");
    case ChatMessage::Role::user:
        return QStringLiteral("user");
    case ChatMessage::Role::assistant:
        return QStringLiteral("assistant");
    case ChatMessage::Role::developer:
        return QStringLiteral("developer");
    }
    // Reached only for a value outside the four roles, which gives an empty name.
    return {};
}

ChatOptions ChatOptions::make(QString model, std::optional<int> maxTokens, std::optional<double> temperature)
{
    static const QStringList noTemperature{QStringLiteral("gpt-5"), QStringLiteral("gpt-5-mini"),
                                           QStringLiteral("gpt-5-nano")};
    // Matched by exact name only, so any other model name keeps the temperature passed in.
    if (noTemperature.contains(model))
        temperature.reset();
    return {std::move(model), maxTokens, temperature};
}

QJsonObject toJson(const ChatPart &part)
{
    if (const auto *t = std::get_if<ChatPart::Text>(&part.value))
        return {{QStringLiteral("kind"), kText}, {QStringLiteral("text"), t->text}};
    if (const auto *u = std::get_if<ChatPart::ImageURL>(&part.value))
        return {{QStringLiteral("kind"), kImageURL}, {QStringLiteral("url"), u->url}};
    const auto &image = std::get<ChatPart::ImageData>(part.value);
    return {{QStringLiteral("kind"), kImageData},
            {QStringLiteral("data"), base64(image.data)},
            {QStringLiteral("mime"), image.mime}};
}

ChatPart chatPartFromJson(const QJsonValue &value)
{
    const QJsonObject object = json::requireObject(value, QStringLiteral("part"));
    const QString kind = json::requireString(object, QStringLiteral("kind"));
    if (kind == kText)
        return ChatPart::text(json::requireString(object, QStringLiteral("text")));
    if (kind == kImageURL)
        return ChatPart::imageURL(json::requireString(object, QStringLiteral("url")));
    if (kind == kImageData)
        return ChatPart::imageData(json::requireBase64(object, QStringLiteral("data")),
                                   json::requireString(object, QStringLiteral("mime")));
    // Any kind other than the three tags fails the whole part.
    throw DecodingError(QStringLiteral("The data couldn't be read because \"%1\" is not a part kind.").arg(kind));
}

} // namespace tallowick
