#pragma once

#include "platform/CancelToken.h"
#include "platform/Limits.h"

#include <QByteArray>
#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPair>
#include <QUrl>

#include <QCoroTask>

namespace tallowick {

using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;

struct HttpRequest {
    QUrl url;
    QByteArray method = "GET";
    HttpHeaders headers;
    QByteArray body;
    // Longest pause without any bytes moving, in ms.
    int timeoutMs = requestIdleTimeoutMs;
    // Requests with a key, token or password never follow a redirect to another origin.
    bool carriesCredentials = false;
    // Fail once the body grows past this many bytes; the body of a status outside 2xx stops at
    // maxErrorBodyBytes when that is smaller.
    qint64 maxBodyBytes = maxAnswerBodyBytes;
    // False: the request reaches the server at most once. Qt sends a request again by itself when
    // the connection drops before an answer; for a call that must not run twice (a token refresh
    // whose token the service rotates) the drop then fails the request instead. Such a request
    // goes out on a fresh connection of its own, so a connection the server has already closed
    // can never be what dropped. A 307 or 308 redirect, which would send the body again, fails
    // it as well.
    bool resendable = true;
};

struct HttpResponse {
    // -1 when the answer was not an HTTP response.
    int status = -1;
    HttpHeaders headers;
    QByteArray body;
    QUrl url;

    QByteArray header(const QByteArray &name) const;
    // A status from 200 to 299.
    bool isSuccess() const { return status >= 200 && status <= 299; }
};

// Whether the URL is an "http" or "https" address (the scheme in any case).
bool isWebURL(const QUrl &url);

// An HTTP client over one QNetworkAccessManager: no cache, no cookies, a per-request idle
// time-out and body cap, and a total time limit for every request. Transport failures throw TransportError,
// cancellation throws CancelledError, also for every request still running when the session goes;
// every HTTP status, 4xx and 5xx included, is returned.
class HttpSession : public QObject {
    Q_OBJECT
public:
    // timeLimitMs: the longest a whole request may take.
    explicit HttpSession(int timeLimitMs = requestTimeLimitMs, QObject *parent = nullptr);
    ~HttpSession() override;

    QCoro::Task<HttpResponse> send(HttpRequest request, CancelToken cancel = {});

private:
    QNetworkAccessManager m_manager;
    int m_timeLimitMs;
    // Fires as the session goes, so that no request waits for a reply that goes with it.
    CancelToken m_closing;
};

} // namespace tallowick
