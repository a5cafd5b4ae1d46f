/*
 * Sends a chat to the "v1/responses" endpoint of the configured service as a bearer request and
 * returns the answer text together with the raw body. The endpoint follows the base URL setting,
 * and falls back to the address the provider was made with only when that setting is not a URL.
 * authorizedRequest() adds the token and refreshes it once when it has expired. A non-success
 * status becomes a badStatus error with the body as text, and an unreadable answer becomes a
 * decoding error.
 */
#include "chat/LocalProxyProvider.h"

#include "chat/LocalAuthStore.h"
#include "chat/ProviderSupport.h"
#include "chat/ResponsesFormat.h"
#include "platform/Urls.h"
#include "platform/Text.h"

namespace tallowick {

namespace {

// An error body that is not UTF-8 is shown by its size and the start of its base64 form.
QString errorBodyText(const QByteArray &body)
{
    if (const std::optional<QString> text = text::decodeUtf8Strict(body))
        return *text;
    // Example: 1000 invalid bytes give "bytes=1000" and the first 300 base64 characters, which
    // encode 225 bytes.
    return QStringLiteral("<non-utf8 body; bytes=%1; base64-prefix=%2>")
        .arg(body.size())
        .arg(QString::fromLatin1(body.toBase64().left(300)));
}

} // namespace

LocalProxyProvider::APIError LocalProxyProvider::APIError::badStatus(int status, QString body)
{
    const QString text = QStringLiteral("Local HTTP ") + QString::number(status) + QStringLiteral(": ") + body;
    // The body is also kept on its own, so callers can read it without the prefix.
    return APIError(Kind::badStatus, text, status, std::move(body));
}

LocalProxyProvider::APIError LocalProxyProvider::APIError::decoding(const QString &reason)
{
    return APIError(Kind::decoding, QStringLiteral("Local decode error: ") + reason);
}

LocalProxyProvider::LocalProxyProvider(QUrl base, HttpSession *session) : m_base(std::move(base)), m_session(session)
{
}

QUrl LocalProxyProvider::endpoint() const
{
    return appendingPath(LocalAuthStore::baseAddress().value_or(m_base), QStringLiteral("v1/responses"));
}

QCoro::Task<ChatResult> LocalProxyProvider::send(QList<ChatMessage> messages, ChatOptions options, CancelToken cancel)
{
    const HttpRequest request = provider::postRequest(endpoint(), "application/json",
                                                      responses::requestBody(messages, options),
                                                      {{"Accept", "application/json"}, {"Accept-Encoding", "identity"}});
    // Made outside the co_await: g++ 12 destroys a converted temporary there twice.
    LocalAuthStore::RequestMaker makeRequest = [request] { return request; };
    const HttpResponse response =
        co_await LocalAuthStore::authorizedRequest(m_session, std::move(makeRequest), std::move(cancel));
    // Refused answers come back from authorizedRequest() without throwing; only a missing token, a
    // failed refresh or no answer at all throw AuthError.
    if (!response.isSuccess())
        throw APIError::badStatus(response.status, errorBodyText(response.body));
    QString answer;
    try {
        answer = responses::answerText(response.body);
    } catch (const DecodingError &error) {
        // A failure to decode is rethrown as this provider's own decoding error.
        throw APIError::decoding(error.text());
    }
    co_return ChatResult{answer, response.body};
}

} // namespace tallowick
