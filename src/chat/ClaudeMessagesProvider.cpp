/*
 * Turns a conversation into an Anthropic Messages request, posts it and reads the answer.
 * requestBody keeps the user and assistant messages as turns, each made of inline parts under
 * Claude's image rules, and moves the instruction texts into "system". send checks the key, posts
 * the body with the key and API version headers, and hands the response to readEnvelopeAnswer,
 * which uses answerText on success. The APIError factories build the errors these paths throw;
 * each text starts with "Claude" or names the Anthropic key.
 */
#include "chat/ClaudeMessagesProvider.h"

#include "chat/EnvelopeAnswer.h"
#include "chat/PartConversion.h"
#include "chat/ProviderSupport.h"
#include "platform/Json.h"

namespace tallowick {

ClaudeMessagesProvider::APIError ClaudeMessagesProvider::APIError::badStatus(int status, const QString &body)
{
    // The status is kept both in the text and in status(), and the body both in the text and in
    // body().
    return APIError(Kind::badStatus, QStringLiteral("Claude HTTP %1: ").arg(status) + body, status, body);
}

ClaudeMessagesProvider::APIError ClaudeMessagesProvider::APIError::decoding(const QString &excerpt)
{
    return APIError(Kind::decoding, QStringLiteral("Claude decode error. Body: ") + excerpt, 0, excerpt);
}

ClaudeMessagesProvider::APIError ClaudeMessagesProvider::APIError::missingKey()
{
    return APIError(Kind::missingKey, QStringLiteral("Anthropic API key is missing."));
}

namespace {

bool acceptsImageType(const QString &mediaType)
{
    // Only these four media types may go inline; the check is an exact, case-sensitive match.
    static const QStringList accepted{QStringLiteral("image/jpeg"), QStringLiteral("image/png"),
                                      QStringLiteral("image/gif"), QStringLiteral("image/webp")};
    return accepted.contains(mediaType);
}

QJsonObject partJson(const InlinePart &part)
{
    if (const auto *text = std::get_if<QString>(&part))
        return {{QStringLiteral("type"), QStringLiteral("text")}, {QStringLiteral("text"), *text}};
    const auto &image = std::get<InlineImage>(part);
    const QJsonObject source{{QStringLiteral("type"), QStringLiteral("base64")},
                             {QStringLiteral("media_type"), image.mediaType},
                             {QStringLiteral("data"), image.base64}};
    return {{QStringLiteral("type"), QStringLiteral("image")}, {QStringLiteral("source"), source}};
}

QJsonObject messageJson(const QString &role, const QList<InlinePart> &parts)
{
    QJsonArray content;
    for (const InlinePart &part : parts)
        content.append(partJson(part));
    return {{QStringLiteral("role"), role}, {QStringLiteral("content"), content}};
}

QJsonObject requestBody(const QList<ChatMessage> &messages, const ChatOptions &options)
{
    const InlineImageRules rules{
        acceptsImageType,
        QStringLiteral("[Image URL omitted: only base64 data URLs are supported for Claude direct calls]")};
    QJsonArray turns;
    for (const ChatMessage &message : messages) {
        // System and developer messages are skipped here; they reach the request only through
        // instructionTexts below.
        if (message.role == ChatMessage::Role::user || message.role == ChatMessage::Role::assistant)
            turns.append(messageJson(roleName(message.role), inlineParts(message.parts, rules)));
    }
    // A conversation with no user or assistant message still sends one user turn of empty text, so
    // "messages" is never empty.
    if (turns.isEmpty())
        turns.append(messageJson(QStringLiteral("user"), {QString()}));

    QJsonObject body{{QStringLiteral("model"), options.model},
                     {QStringLiteral("max_tokens"), options.maxTokens.value_or(4096)},
                     {QStringLiteral("messages"), turns}};
    if (options.temperature)
        body.insert(QStringLiteral("temperature"), *options.temperature);
    const QStringList instructions = instructionTexts(messages);
    if (!instructions.isEmpty())
        body.insert(QStringLiteral("system"), instructions.join(QStringLiteral("\n\n")));
    return body;
}

} // namespace

QString ClaudeMessagesProvider::answerText(const QByteArray &body)
{
    QString text;
    // A body that is not an object, or that has no "content" array, throws DecodingError, which
    // readEnvelopeAnswer turns into APIError::decoding.
    const QJsonArray content = json::requireArray(json::parseObject(body), QStringLiteral("content"));
    for (const QJsonValue &value : content) {
        const QJsonObject part = json::requireObject(value, QStringLiteral("content"));
        const QString type = json::requireString(part, QStringLiteral("type"));
        const std::optional<QString> partText = json::optionalString(part, QStringLiteral("text"));
        // Parts of other types, and text parts with no text, add nothing; a reply with no text
        // part gives an empty answer.
        if (type == QLatin1String("text") && partText)
            text += *partText;
    }
    return text;
}

ClaudeMessagesProvider::ClaudeMessagesProvider(QString key, HttpSession *session, QUrl endpoint)
    : m_key(std::move(key)), m_session(session), m_url(std::move(endpoint))
{
}

QCoro::Task<ChatResult> ClaudeMessagesProvider::send(QList<ChatMessage> messages, ChatOptions options,
                                                     CancelToken cancel)
{
    if (provider::keyIsMissing(m_key))
        throw APIError::missingKey();
    const HttpHeaders headers{{"x-api-key", m_key.toUtf8()}, {"anthropic-version", apiVersion}};
    // Nothing of this object is touched after the transfer: the client may be replaced meanwhile.
    const HttpResponse response = co_await provider::postJson(
        m_session, m_url, headers, json::toBytes(requestBody(messages, options)), std::move(cancel));
    co_return readEnvelopeAnswer<APIError>(response, answerText);
}

} // namespace tallowick
