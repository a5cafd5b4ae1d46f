#pragma once

#include "platform/CancelToken.h"
#include "platform/HttpSession.h"

#include <QCoroTask>

#include <optional>

namespace tallowick::provider {

// The key test shared by the providers that take a key: blank after trimming means missing.
// The key itself is always sent as stored.
bool keyIsMissing(const QString &key);

// A POST of the body with its "Content-Type" first, then the given headers, and the idle time-out
// of every request. It carries credentials: it never follows a redirect to another origin.
HttpRequest postRequest(QUrl url, const QByteArray &contentType, QByteArray body, const HttpHeaders &headers = {});

// One POST of a JSON body with "Content-Type: application/json" and the vendor's headers.
QCoro::Task<HttpResponse> postJson(HttpSession *session, QUrl url, HttpHeaders headers, QByteArray body,
                                   CancelToken cancel);

// The body as UTF-8, or "" when it is not well-formed.
QString bodyTextOrEmpty(const QByteArray &body);
// The body as UTF-8, or "<non-utf8 body>".
QString bodyTextOrMarker(const QByteArray &body);
// The first 800 user-perceived characters of bodyTextOrMarker().
QString bodyExcerpt(const QByteArray &body);
// The non-empty "error"."message" of a vendor's error envelope, if the body is one.
std::optional<QString> errorEnvelopeMessage(const QByteArray &body);

} // namespace tallowick::provider
