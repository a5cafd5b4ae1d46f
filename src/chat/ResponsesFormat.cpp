/*
 * Builds Responses request bodies from chat messages and reads the answer text back out of a
 * response. Each message becomes one input item whose text parts take their type from the role;
 * images go as URLs, and raw image data as a data URL. On the way back, the text of every content
 * part is concatenated in order.
 */
#include "chat/ResponsesFormat.h"

#include "platform/Json.h"

namespace tallowick::responses {

namespace {

// The type is one of the fixed ASCII names "input_text" and "output_text".
QJsonObject textPart(const char *type, const QString &text)
{
    return {{QStringLiteral("type"), QLatin1String(type)}, {QStringLiteral("text"), text}};
}

QJsonObject imagePart(const QString &url)
{
    return {{QStringLiteral("type"), QStringLiteral("input_image")}, {QStringLiteral("image_url"), url}};
}

QJsonObject inputMessage(const ChatMessage &message)
{
    // The model reads its own earlier turns as output, everything else as input.
    const char *textType = message.role == ChatMessage::Role::assistant ? "output_text" : "input_text";
    QJsonArray content;
    for (const ChatPart &part : message.parts) {
        if (const auto *text = std::get_if<ChatPart::Text>(&part.value))
            content.append(textPart(textType, text->text));
        else if (const auto *url = std::get_if<ChatPart::ImageURL>(&part.value))
            content.append(imagePart(url->url));
        else
            content.append(imagePart(*part.dataURL()));
    }
    // System and developer messages go in the input list like any other, under the name roleName
    // gives them.
    return {{QStringLiteral("role"), roleName(message.role)}, {QStringLiteral("content"), content}};
}

} // namespace

QByteArray requestBody(const QList<ChatMessage> &messages, const ChatOptions &options)
{
    QJsonArray input;
    for (const ChatMessage &message : messages)
        input.append(inputMessage(message));
    QJsonObject body{{QStringLiteral("model"), options.model}, {QStringLiteral("input"), input}};
    // An option that is not set is left out of the body; it is never sent as null or zero.
    if (options.maxTokens)
        body.insert(QStringLiteral("max_output_tokens"), *options.maxTokens);
    if (options.temperature)
        body.insert(QStringLiteral("temperature"), *options.temperature);
    return json::toBytes(body);
}

QString answerText(const QByteArray &body)
{
    const QJsonObject response = json::parseObject(body);
    QString answer;
    const auto output = json::optionalArray(response, QStringLiteral("output"));
    // A body without an output array gives an empty answer, not an error.
    if (!output)
        return answer;
    for (const QJsonValue &itemValue : *output) {
        const QJsonObject item = json::requireObject(itemValue, QStringLiteral("output item"));
        const auto content = json::optionalArray(item, QStringLiteral("content"));
        // An item without a content array contributes nothing.
        if (!content)
            continue;
        for (const QJsonValue &partValue : *content) {
            const QJsonObject part = json::requireObject(partValue, QStringLiteral("content part"));
            // The type must be present but is not read further, so every part with a text field
            // contributes, whatever its type.
            json::requireString(part, QStringLiteral("type"));
            // Parts without text add nothing; parts "Hel" and "lo" give the answer "Hello".
            answer += json::optionalString(part, QStringLiteral("text")).value_or(QString());
        }
    }
    return answer;
}

} // namespace tallowick::responses
