#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>
#include <variant>

namespace tallowick {

// One part of a message: text, an image by URL (held as text, unchanged), or image bytes.
struct ChatPart {
    enum class Kind { text, imageURL, imageData };

    struct Text {
        QString text;
    };
    struct ImageURL {
        QString url;
    };
    struct ImageData {
        QByteArray data;
        QString mime;
    };

    std::variant<Text, ImageURL, ImageData> value;

    static ChatPart text(QString text) { return {Text{std::move(text)}}; }
    static ChatPart imageURL(QString url) { return {ImageURL{std::move(url)}}; }
    static ChatPart imageData(QByteArray data, QString mime) { return {ImageData{std::move(data), std::move(mime)}}; }

    Kind kind() const { return static_cast<Kind>(value.index()); }
    // The part as a "data:" URL where it is one or can be made one.
    std::optional<QString> dataURL() const;

    bool operator==(const ChatPart &other) const;
};

struct ChatMessage {
    enum class Role { system, user, assistant, developer };

    Role role = Role::user;
    QList<ChatPart> parts;

    ChatMessage() = default;
    ChatMessage(Role role, QList<ChatPart> parts) : role(role), parts(std::move(parts)) {}
    ChatMessage(Role role, const QString &text) : role(role), parts{ChatPart::text(text)} {}

    // The parts as one plain text, trimmed.
    QString flattenedText() const;
    bool operator==(const ChatMessage &other) const = default;
};

QString roleName(ChatMessage::Role role);

struct ChatOptions {
    QString model;
    std::optional<int> maxTokens;
    std::optional<double> temperature;

    // The models that take no temperature get none, whatever is passed.
    static ChatOptions make(QString model, std::optional<int> maxTokens, std::optional<double> temperature);
};

struct ChatResult {
    QString text;
    std::optional<QByteArray> vendorPayload;
};

// A part's own JSON form; decoding throws DecodingError.
QJsonObject toJson(const ChatPart &part);
ChatPart chatPartFromJson(const QJsonValue &value);

} // namespace tallowick
