/*
 * Turns a conversation into a Gemini generateContent request, posts it and reads the answer.
 * requestBody puts the instruction texts first as one user content, then maps user messages to
 * "user" and assistant messages to "model". generateContentURL joins the base URL and the model
 * into the endpoint. send checks the key and the URL, posts with the key in a header, and hands
 * the response to readEnvelopeAnswer, which calls answerText on success.
 */
#include "chat/GeminiGenerateContentProvider.h"

#include "chat/EnvelopeAnswer.h"
#include "chat/PartConversion.h"
#include "chat/ProviderSupport.h"
#include "platform/Json.h"

namespace tallowick {

GeminiGenerateContentProvider::APIError GeminiGenerateContentProvider::APIError::badStatus(int status,
                                                                                          const QString &body)
{
    return APIError(Kind::badStatus, QStringLiteral("Gemini HTTP %1: ").arg(status) + body, status, body);
}

GeminiGenerateContentProvider::APIError GeminiGenerateContentProvider::APIError::decoding(const QString &excerpt)
{
    return APIError(Kind::decoding, QStringLiteral("Gemini decode error. Body: ") + excerpt, 0, excerpt);
}

GeminiGenerateContentProvider::APIError GeminiGenerateContentProvider::APIError::invalidURL()
{
    return APIError(Kind::invalidURL, QStringLiteral("Gemini URL is invalid."));
}

GeminiGenerateContentProvider::APIError GeminiGenerateContentProvider::APIError::missingKey()
{
    return APIError(Kind::missingKey, QStringLiteral("Gemini API key is missing."));
}

namespace {

bool acceptsImageType(const QString &mediaType)
{
    // Any image/ subtype may go inline; the prefix check is case-sensitive.
    return mediaType.startsWith(QLatin1String("image/"));
}

QJsonObject partJson(const InlinePart &part)
{
    if (const auto *text = std::get_if<QString>(&part))
        return {{QStringLiteral("text"), *text}};
    const auto &image = std::get<InlineImage>(part);
    const QJsonObject inlineData{{QStringLiteral("mimeType"), image.mediaType},
                                 {QStringLiteral("data"), image.base64}};
    return {{QStringLiteral("inlineData"), inlineData}};
}

QJsonObject contentJson(const QString &role, const QList<InlinePart> &parts)
{
    QJsonArray jsonParts;
    for (const InlinePart &part : parts)
        jsonParts.append(partJson(part));
    return {{QStringLiteral("role"), role}, {QStringLiteral("parts"), jsonParts}};
}

QJsonObject requestBody(const QList<ChatMessage> &messages, const ChatOptions &options)
{
    const InlineImageRules rules{
        acceptsImageType,
        QStringLiteral("[Image URL omitted: only base64 data URLs are supported for Gemini direct calls]")};
    QJsonArray contents;
    const QStringList instructions = instructionTexts(messages);
    // System and developer messages get no content of their own in the loop below. Their texts
    // arrive here as one leading user content: the "Follow these instructions:" line, then the
    // texts joined by blank lines.
    if (!instructions.isEmpty())
        contents.append(contentJson(QStringLiteral("user"), {QStringLiteral("Follow these instructions:\n")
                                                             + instructions.join(QStringLiteral("\n\n"))}));
    for (const ChatMessage &message : messages) {
        if (message.role == ChatMessage::Role::user)
            contents.append(contentJson(QStringLiteral("user"), inlineParts(message.parts, rules)));
        else if (message.role == ChatMessage::Role::assistant)
            contents.append(contentJson(QStringLiteral("model"), inlineParts(message.parts, rules)));
    }
    // With no instructions and no user or assistant message, one empty user content is sent, so
    // "contents" is never empty.
    if (contents.isEmpty())
        contents.append(contentJson(QStringLiteral("user"), {QString()}));

    QJsonObject body{{QStringLiteral("contents"), contents}};
    QJsonObject config;
    if (options.maxTokens)
        config.insert(QStringLiteral("maxOutputTokens"), *options.maxTokens);
    if (options.temperature)
        config.insert(QStringLiteral("temperature"), *options.temperature);
    // generationConfig is left out when neither maxTokens nor temperature is set, so no token
    // limit is sent by default.
    if (!config.isEmpty())
        body.insert(QStringLiteral("generationConfig"), config);
    return body;
}

// baseURL/models/<model>:generateContent, the model percent-encoded as one path segment (the
// characters a segment may hold stay as written). The key never goes into the URL.
std::optional<QUrl> generateContentURL(const QUrl &baseURL, const QString &model)
{
    // A model with unpaired surrogates has no UTF-8 form and cannot be written into a path.
    // The base is checked first: setting a path would clear QUrl's record of a bad host.
    if (!baseURL.isValid() || !model.isValidUtf16())
        return std::nullopt;
    QString path = baseURL.path(QUrl::FullyEncoded);
    // A base path already ending in a slash gets none added: both "/v1" and "/v1/" lead to
    // "/v1/models/...".
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    // Characters outside the unreserved set and this list are encoded, so "/" and spaces cannot
    // split the segment: a model "a b/c" is written as "a%20b%2Fc".
    path += QStringLiteral("models/") + QString::fromLatin1(QUrl::toPercentEncoding(model, "!$&'()*+,;=:@"))
        + QStringLiteral(":generateContent");
    QUrl url = baseURL;
    // The path is given in its encoded form; StrictMode accepts it only as valid percent-encoded
    // text.
    url.setPath(path, QUrl::StrictMode);
    return url;
}

} // namespace

QString GeminiGenerateContentProvider::answerText(const QByteArray &body)
{
    QString text;
    const QJsonObject response = json::parseObject(body);
    // A body without "candidates" gives an empty answer rather than a decoding error; so does a
    // candidate without "content" or "parts".
    const QJsonArray candidates = json::optionalArray(response, QStringLiteral("candidates")).value_or(QJsonArray());
    for (const QJsonValue &candidate : candidates) {
        const auto content = json::optionalObject(json::requireObject(candidate, QStringLiteral("candidates")),
                                                  QStringLiteral("content"));
        if (!content)
            continue;
        const QJsonArray parts = json::optionalArray(*content, QStringLiteral("parts")).value_or(QJsonArray());
        for (const QJsonValue &part : parts) {
            // Each candidate and each part must still be a JSON object, or DecodingError is
            // thrown; parts without text, such as inline data, add nothing.
            if (const auto partText = json::optionalString(json::requireObject(part, QStringLiteral("parts")),
                                                           QStringLiteral("text")))
                text += *partText;
        }
    }
    // The texts of every candidate are joined in order, with nothing between them.
    return text;
}

GeminiGenerateContentProvider::GeminiGenerateContentProvider(QString key, HttpSession *session, QUrl baseURL)
    : m_key(std::move(key)), m_session(session), m_baseURL(std::move(baseURL))
{
}

QCoro::Task<ChatResult> GeminiGenerateContentProvider::send(QList<ChatMessage> messages, ChatOptions options,
                                                            CancelToken cancel)
{
    if (provider::keyIsMissing(m_key))
        throw APIError::missingKey();
    // The URL is checked before any request: a bad base URL, or a model with unpaired surrogates,
    // throws APIError::invalidURL.
    const std::optional<QUrl> url = generateContentURL(m_baseURL, options.model);
    if (!url)
        throw APIError::invalidURL();
    // The key travels in a header so that it never shows in a URL (logs, error texts, proxies).
    const HttpHeaders headers{{"x-goog-api-key", m_key.toUtf8()}};
    // Nothing of this object is touched after the transfer: the client may be replaced meanwhile.
    const HttpResponse response = co_await provider::postJson(
        m_session, *url, headers, json::toBytes(requestBody(messages, options)), std::move(cancel));
    co_return readEnvelopeAnswer<APIError>(response, answerText);
}

} // namespace tallowick
