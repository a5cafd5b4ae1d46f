#include "platform/HttpSession.h"

#include "platform/Errors.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>

#include <QCoroNetworkReply>

#include <memory>

namespace tallowick {

QByteArray HttpResponse::header(const QByteArray &name) const
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

bool isWebURL(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

HttpSession::HttpSession(int resourceTimeoutMs, QObject *parent)
    : QObject(parent), m_resourceTimeoutMs(resourceTimeoutMs)
{
    m_manager.setCookieJar(nullptr);
    m_manager.setCache(nullptr);
}

namespace {

enum class AbortReason { None, Cancelled, TimedOut, TooLarge, Redirect };

QNetworkRequest makeRequest(const HttpRequest &request)
{
    QNetworkRequest r(request.url);
    for (const auto &[name, value] : request.headers)
        r.setRawHeader(name, value);
    r.setTransferTimeout(request.timeoutMs);
    r.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    r.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    r.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    r.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    r.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    return r;
}

int defaultPort(const QUrl &url)
{
    return url.scheme() == QLatin1String("https") ? 443 : 80;
}

struct ReplyDeleter {
    void operator()(QNetworkReply *reply) const { reply->deleteLater(); }
};

} // namespace

QCoro::Task<HttpResponse> HttpSession::send(HttpRequest request, CancelToken cancel)
{
    cancel.check();
    // Qt writes header values as they are: a line break would start a header of its own.
    for (const auto &[name, value] : request.headers) {
        if (name.contains('\r') || name.contains('\n') || value.contains('\r') || value.contains('\n')
            || value.contains('\0'))
            throw TransportError(QStringLiteral("The request has a header that cannot be sent."));
    }
    std::unique_ptr<QNetworkReply, ReplyDeleter> reply(
        m_manager.sendCustomRequest(makeRequest(request), request.method, request.body));
    QNetworkReply *raw = reply.get();
    auto reason = std::make_shared<AbortReason>(AbortReason::None);
    auto abortWith = [raw, reason](AbortReason why) {
        if (*reason == AbortReason::None)
            *reason = why;
        raw->abort();
    };

    QObject::connect(cancel.signal(), &CancelSignal::cancelled, raw,
                     [abortWith] { abortWith(AbortReason::Cancelled); });
    if (m_resourceTimeoutMs > 0) {
        auto *timer = new QTimer(raw);
        timer->setSingleShot(true);
        QObject::connect(timer, &QTimer::timeout, raw, [abortWith] { abortWith(AbortReason::TimedOut); });
        timer->start(m_resourceTimeoutMs);
    }
    if (request.maxBodyBytes >= 0) {
        const qint64 cap = request.maxBodyBytes;
        QObject::connect(raw, &QNetworkReply::downloadProgress, raw, [abortWith, cap](qint64 received, qint64) {
            if (received > cap)
                abortWith(AbortReason::TooLarge);
        });
    }
    // Qt follows redirects to http and https only; here credentials are kept on their origin
    // and https is never downgraded.
    QObject::connect(raw, &QNetworkReply::redirected, raw,
                     [raw, abortWith, origin = request.url, credentials = request.carriesCredentials](const QUrl &to) {
                         const bool originOk = !credentials
                             || (to.scheme() == origin.scheme() && to.host() == origin.host()
                                 && to.port(defaultPort(to)) == origin.port(defaultPort(origin)));
                         const bool noDowngrade = !(origin.scheme() == QLatin1String("https")
                                                    && to.scheme() == QLatin1String("http"));
                         if (originOk && noDowngrade)
                             Q_EMIT raw->redirectAllowed();
                         else
                             abortWith(AbortReason::Redirect);
                     });

    if (!raw->isFinished())
        co_await qCoro(raw).waitForFinished(std::chrono::milliseconds(-1));

    switch (*reason) {
    case AbortReason::Cancelled:
        throw CancelledError();
    case AbortReason::TimedOut:
        throw TransportError(QStringLiteral("The request timed out."));
    case AbortReason::TooLarge:
        throw TransportError(QStringLiteral("The response is too large."));
    case AbortReason::Redirect:
        throw TransportError(QStringLiteral("The server redirected to an address that is not allowed."));
    case AbortReason::None:
        break;
    }

    const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) {
        if (raw->error() == QNetworkReply::OperationCanceledError && cancel.isCancelled())
            throw CancelledError();
        if (raw->error() == QNetworkReply::OperationCanceledError)
            throw TransportError(QStringLiteral("The request timed out."));
        if (raw->error() != QNetworkReply::NoError)
            throw TransportError(raw->errorString());
    }

    HttpResponse response;
    response.status = status.isValid() ? status.toInt() : -1;
    for (const auto &pair : raw->rawHeaderPairs())
        response.headers.append(pair);
    response.body = raw->readAll();
    response.url = raw->url();
    co_return response;
}

} // namespace tallowick
