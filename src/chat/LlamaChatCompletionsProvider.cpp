/*
 * Sends a conversation to a chat-completions endpoint and reads the reply text. send checks the
 * key before any network use. It then posts the body built by requestBody to endpoint() with a
 * bearer header. A non-success status or an undecodable body is turned into the matching APIError
 * kind. answerText is static, so a stored body can be decoded on its own.
 */
#include "chat/LlamaChatCompletionsProvider.h"

#include "chat/ProviderSupport.h"
#include "platform/Urls.h"
#include "platform/Json.h"

namespace tallowick {

namespace {

QJsonObject textPart(const QString &text)
{
    return {{QStringLiteral("type"), QStringLiteral("text")}, {QStringLiteral("text"), text}};
}

QJsonObject imagePart(const QString &url)
{
    return {{QStringLiteral("type"), QStringLiteral("image_url")},
            {QStringLiteral("image_url"), QJsonObject{{QStringLiteral("url"), url}}}};
}

// Each message becomes {role, content[]}. For example, a message with the text "hi" and an image
// URL yields [{"type":"text","text":"hi"},{"type":"image_url","image_url":{"url":…}}].
QByteArray requestBody(const QList<ChatMessage> &messages, const ChatOptions &options)
{
    QJsonArray wireMessages;
    for (const ChatMessage &message : messages) {
        QJsonArray content;
        for (const ChatPart &part : message.parts) {
            if (const auto *text = std::get_if<ChatPart::Text>(&part.value))
                content.append(textPart(text->text));
            else if (const auto *url = std::get_if<ChatPart::ImageURL>(&part.value))
                content.append(imagePart(url->url));
            else
                content.append(imagePart(*part.dataURL()));
        }
        wireMessages.append(QJsonObject{{QStringLiteral("role"), roleName(message.role)},
                                        {QStringLiteral("content"), content}});
    }
    QJsonObject body{{QStringLiteral("model"), options.model}, {QStringLiteral("messages"), wireMessages}};
    // Unset options are left out of the body entirely.
    if (options.maxTokens)
        body.insert(QStringLiteral("max_tokens"), *options.maxTokens);
    if (options.temperature)
        body.insert(QStringLiteral("temperature"), *options.temperature);
    return json::toBytes(body);
}

} // namespace

QString LlamaChatCompletionsProvider::answerText(const QByteArray &body)
{
    // completion_message, its role string and its content object are required; a failure throws
    // DecodingError, which send converts.
    const QJsonObject completion = json::requireObject(json::parseObject(body), QStringLiteral("completion_message"));
    json::requireString(completion, QStringLiteral("role"));
    // stop_reason and type are read but discarded; their values do not affect the result.
    json::optionalString(completion, QStringLiteral("stop_reason"));
    const QJsonObject content = json::requireObject(completion, QStringLiteral("content"));
    json::optionalString(content, QStringLiteral("type"));
    // A reply whose content has no text yields an empty string rather than an error.
    return json::optionalString(content, QStringLiteral("text")).value_or(QString());
}

LlamaChatCompletionsProvider::APIError LlamaChatCompletionsProvider::APIError::badStatus(int status, QString body)
{
    // The message embeds the whole body text, and the body is also carried separately with the
    // status.
    const QString text = QStringLiteral("Llama HTTP ") + QString::number(status) + QStringLiteral(": ") + body;
    return APIError(Kind::badStatus, text, status, std::move(body));
}

LlamaChatCompletionsProvider::APIError LlamaChatCompletionsProvider::APIError::decoding(QString body)
{
    // Status 0 here because the HTTP status was a success; send passes an excerpt, not the full
    // body.
    return APIError(Kind::decoding, QStringLiteral("Llama decode error. Body: ") + body, 0, body);
}

LlamaChatCompletionsProvider::APIError LlamaChatCompletionsProvider::APIError::missingKey()
{
    return APIError(Kind::missingKey, QStringLiteral("Llama API key is missing."));
}

LlamaChatCompletionsProvider::LlamaChatCompletionsProvider(QString key, QUrl baseRoot, HttpSession *session)
    : m_key(std::move(key)), m_baseRoot(std::move(baseRoot)), m_session(session)
{
}

QUrl LlamaChatCompletionsProvider::endpoint() const
{
    return appendingPath(m_baseRoot, m_apiVersion + QStringLiteral("/chat/completions"));
}

QCoro::Task<ChatResult> LlamaChatCompletionsProvider::send(QList<ChatMessage> messages, ChatOptions options,
                                                           CancelToken cancel)
{
    if (provider::keyIsMissing(m_key))
        throw APIError::missingKey();
    // The key is sent as a UTF-8 bearer token.
    const HttpHeaders headers{{"Authorization", "Bearer " + m_key.toUtf8()}};
    const HttpResponse response =
        co_await provider::postJson(m_session, endpoint(), headers, requestBody(messages, options), std::move(cancel));
    if (!response.isSuccess())
        throw APIError::badStatus(response.status, provider::bodyTextOrMarker(response.body));
    QString answer;
    try {
        answer = answerText(response.body);
    } catch (const DecodingError &) {
        throw APIError::decoding(provider::bodyExcerpt(response.body));
    }
    // The raw body is returned beside the extracted answer.
    co_return ChatResult{answer, response.body};
}

} // namespace tallowick
