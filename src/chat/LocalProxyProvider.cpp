#include "chat/LocalProxyProvider.h"

#include "chat/LocalAuthStore.h"
#include "chat/ProviderSupport.h"
#include "chat/ResponsesFormat.h"
#include "chat/UrlPaths.h"
#include "platform/Text.h"

namespace tallowick {

namespace {

// An error body that is not UTF-8 is shown by its size and the start of its base64 form.
QString errorBodyText(const QByteArray &body)
{
    if (const std::optional<QString> text = text::decodeUtf8Strict(body))
        return *text;
    return QStringLiteral("<non-utf8 body; bytes=%1; base64-prefix=%2>")
        .arg(body.size())
        .arg(QString::fromLatin1(body.toBase64().left(300)));
}

} // namespace

LocalProxyProvider::APIError LocalProxyProvider::APIError::badStatus(int status, QString body)
{
    const QString text = QStringLiteral("Local HTTP ") + QString::number(status) + QStringLiteral(": ") + body;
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
    const QUrl configured(text::trimmed(LocalAuthStore::baseURL()), QUrl::StrictMode);
    return appendingPath(configured.isValid() ? configured : m_base, QStringLiteral("v1/responses"));
}

QCoro::Task<ChatResult> LocalProxyProvider::send(QList<ChatMessage> messages, ChatOptions options, CancelToken cancel)
{
    HttpRequest request;
    request.url = endpoint();
    request.method = "POST";
    request.headers = {{"Content-Type", "application/json"}, {"Accept", "application/json"}, {"Accept-Encoding", "identity"}};
    request.body = responses::requestBody(messages, options);
    request.timeoutMs = 60000;
    request.carriesCredentials = true;
    // Made outside the co_await: g++ 12 destroys a converted temporary there twice.
    LocalAuthStore::RequestMaker makeRequest = [request] { return request; };
    const HttpResponse response =
        co_await LocalAuthStore::authorizedRequest(m_session, std::move(makeRequest), std::move(cancel));
    if (!provider::isSuccess(response.status))
        throw APIError::badStatus(response.status, errorBodyText(response.body));
    QString answer;
    try {
        answer = responses::answerText(response.body);
    } catch (const DecodingError &error) {
        throw APIError::decoding(error.text());
    }
    co_return ChatResult{answer, response.body};
}

} // namespace tallowick
