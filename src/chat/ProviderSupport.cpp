/*
 * Holds the request building and response reading shared by the providers: a key test, a
 * credentialed POST built and sent through the session, and the ways of turning a response body
 * into text, an excerpt or an error message.
 */
#include "chat/ProviderSupport.h"

#include "platform/Text.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace tallowick::provider {

bool keyIsMissing(const QString &key)
{
    return text::trimmed(key).isEmpty();
}

HttpRequest postRequest(QUrl url, const QByteArray &contentType, QByteArray body, const HttpHeaders &headers)
{
    HttpRequest request;
    request.url = std::move(url);
    request.method = "POST";
    // Content-Type is placed before the caller's headers, such as a provider's Authorization
    // header.
    request.headers = HttpHeaders{{"Content-Type", contentType}} + headers;
    request.body = std::move(body);
    request.carriesCredentials = true;
    return request;
}

QCoro::Task<HttpResponse> postJson(HttpSession *session, QUrl url, HttpHeaders headers, QByteArray body,
                                   CancelToken cancel)
{
    HttpRequest request = postRequest(std::move(url), "application/json", std::move(body), headers);
    co_return co_await session->send(std::move(request), std::move(cancel));
}

QString bodyTextOrEmpty(const QByteArray &body)
{
    // Strict decoding: one malformed byte discards the whole body; no bytes are replaced.
    return text::decodeUtf8Strict(body).value_or(QString());
}

QString bodyTextOrMarker(const QByteArray &body)
{
    return text::decodeUtf8Strict(body).value_or(QStringLiteral("<non-utf8 body>"));
}

QString bodyExcerpt(const QByteArray &body)
{
    // A body that is not UTF-8 yields the marker, which is well under the limit.
    return text::prefixCharacters(bodyTextOrMarker(body), 800);
}

std::optional<QString> errorEnvelopeMessage(const QByteArray &body)
{
    // Invalid JSON gives a null document whose object() is empty, so a parse failure, a non-object
    // document or a missing key all end in nullopt.
    const QJsonDocument document = QJsonDocument::fromJson(body);
    const QJsonValue message = document.object().value(QStringLiteral("error")).toObject().value(QStringLiteral("message"));
    if (!message.isString() || message.toString().isEmpty())
        return std::nullopt;
    return message.toString();
}

} // namespace tallowick::provider
