#include "platform/HttpSession.h"

#include "platform/Errors.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>

#include <QCoroNetworkReply>

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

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

namespace {

void withoutCookiesOrCache(QNetworkAccessManager &manager)
{
    manager.setCookieJar(nullptr);
    manager.setCache(nullptr);
}

} // namespace

HttpSession::HttpSession(int timeLimitMs, QObject *parent) : QObject(parent), m_timeLimitMs(timeLimitMs)
{
    withoutCookiesOrCache(m_manager);
}

HttpSession::~HttpSession()
{
    // A reply deleted with its manager never reports that it finished: its waiter would stay
    // suspended for good, and with it every coroutine awaiting it (a shared token refresh, say).
    // The one-shot managers go on their own once their reply has gone, so they may outlive the
    // session until their requests have ended as cancelled.
    for (QNetworkAccessManager *oneShot : findChildren<QNetworkAccessManager *>(Qt::FindDirectChildrenOnly))
        oneShot->setParent(nullptr);
    m_closing.cancel();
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

// A request body that can be read once: Qt cannot rewind it, so it fails a request it would
// otherwise send again after a dropped connection.
class OneReadBody : public QIODevice {
public:
    explicit OneReadBody(QByteArray body) : m_body(std::move(body)) { open(QIODevice::ReadOnly); }
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return m_body.size() - m_read + QIODevice::bytesAvailable(); }
    bool reset() override { return false; }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 count = std::min(maxSize, qint64(m_body.size()) - m_read);
        std::memcpy(data, m_body.constData() + m_read, size_t(count));
        m_read += count;
        return count;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    const QByteArray m_body;
    qint64 m_read = 0;
};

// A request that is not resendable gets a body Qt cannot read twice, and a manager of its own that
// goes with its reply. A shared manager would hand it a kept-alive connection that the server may
// have closed unannounced (a "Connection: close" in the request does not stop Qt reusing it);
// the first write there fails and Qt's resend, wanting to rewind the body, fails the request.
QNetworkReply *sendOnce(const HttpRequest &request, QObject *session)
{
    auto *manager = new QNetworkAccessManager(session);
    withoutCookiesOrCache(*manager);
    QNetworkRequest r = makeRequest(request);
    r.setRawHeader("Connection", "close");
    r.setHeader(QNetworkRequest::ContentLengthHeader, request.body.size());
    r.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
    auto *body = new OneReadBody(request.body);
    QNetworkReply *reply = manager->sendCustomRequest(r, request.method, body);
    body->setParent(reply);
    // The reply is the manager's child: the manager goes only after the reply's own deleteLater.
    QObject::connect(reply, &QObject::destroyed, manager, &QObject::deleteLater);
    return reply;
}

// The cap for the reply's body: an error body is only ever shown as an excerpt.
qint64 bodyCap(const QNetworkReply &reply, qint64 answerCap)
{
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const bool isError = status.isValid() && (status.toInt() < 200 || status.toInt() > 299);
    return isError ? std::min(answerCap, maxErrorBodyBytes) : answerCap;
}

// The body as it arrives. Qt's network thread reads no more from the connection while the reply's
// buffer is full, and the bytes leave that buffer for the body only up to the cap: the process
// holds at most the cap and one buffer, however long the main thread takes to come round.
class BoundedBody {
public:
    BoundedBody(QNetworkReply &reply, qint64 answerCap) : m_reply(reply), m_answerCap(answerCap)
    {
        limitReadBuffer(1);
    }

    // Qt hands the buffer's size to the request under way and forgets it for one it starts later:
    // a request with a body starts one queued step after it is sent, a redirect it follows two.
    // Set now and again after each of those steps.
    void limitReadBuffer(int queuedSteps)
    {
        m_reply.setReadBufferSize(networkReadBufferBytes);
        if (queuedSteps > 0)
            QMetaObject::invokeMethod(
                &m_reply, [this, queuedSteps] { limitReadBuffer(queuedSteps - 1); }, Qt::QueuedConnection);
    }

    // Moves what the reply holds into the body; false, with nothing moved, when that would pass
    // the cap.
    bool take()
    {
        const qsizetype held = m_body.size();
        const qint64 available = m_reply.bytesAvailable();
        if (held + available > bodyCap(m_reply, m_answerCap))
            return false;
        // Straight into the body: one copy of each byte on this thread, and no buffer in between.
        m_body.resize(held + available);
        m_body.resize(held + std::max<qint64>(0, m_reply.read(m_body.data() + held, available)));
        return true;
    }
    QByteArray release() { return std::exchange(m_body, {}); }

private:
    QNetworkReply &m_reply;
    const qint64 m_answerCap;
    QByteArray m_body;
};

TransportError tooLarge()
{
    return TransportError(QStringLiteral("The response is too large."));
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
        request.resendable ? m_manager.sendCustomRequest(makeRequest(request), request.method, request.body)
                           : sendOnce(request, this));
    QNetworkReply *raw = reply.get();
    auto reason = std::make_shared<AbortReason>(AbortReason::None);
    auto abortWith = [raw, reason](AbortReason why) {
        if (*reason == AbortReason::None)
            *reason = why;
        raw->abort();
    };

    const auto cancelled = [abortWith] { abortWith(AbortReason::Cancelled); };
    QObject::connect(cancel.signal(), &CancelSignal::cancelled, raw, cancelled);
    QObject::connect(m_closing.signal(), &CancelSignal::cancelled, raw, cancelled);
    auto *timer = new QTimer(raw);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, raw, [abortWith] { abortWith(AbortReason::TimedOut); });
    timer->start(m_timeLimitMs);
    auto body = std::make_shared<BoundedBody>(*raw, request.maxBodyBytes);
    QObject::connect(raw, &QNetworkReply::readyRead, raw, [body, abortWith] {
        if (!body->take())
            abortWith(AbortReason::TooLarge);
    });
    // An announced length over the cap fails before the body arrives.
    QObject::connect(raw, &QNetworkReply::downloadProgress, raw,
                     [raw, abortWith, cap = request.maxBodyBytes](qint64 received, qint64 total) {
                         if (std::max(received, total) > bodyCap(*raw, cap))
                             abortWith(AbortReason::TooLarge);
                     });
    // Qt follows redirects to http and https only; here credentials are kept on their origin
    // and https is never downgraded.
    QObject::connect(raw, &QNetworkReply::redirected, raw,
                     [raw, body, abortWith, origin = request.url, credentials = request.carriesCredentials](const QUrl &to) {
                         const bool originOk = !credentials
                             || (to.scheme() == origin.scheme() && to.host() == origin.host()
                                 && to.port(defaultPort(to)) == origin.port(defaultPort(origin)));
                         const bool noDowngrade = !(origin.scheme() == QLatin1String("https")
                                                    && to.scheme() == QLatin1String("http"));
                         if (originOk && noDowngrade) {
                             Q_EMIT raw->redirectAllowed();
                             body->limitReadBuffer(2);
                         } else {
                             abortWith(AbortReason::Redirect);
                         }
                     });

    if (!raw->isFinished())
        co_await qCoro(raw).waitForFinished(std::chrono::milliseconds(-1));

    switch (*reason) {
    case AbortReason::Cancelled:
        throw CancelledError();
    case AbortReason::TimedOut:
        throw TransportError(QStringLiteral("The request timed out."));
    case AbortReason::TooLarge:
        throw tooLarge();
    case AbortReason::Redirect:
        throw TransportError(QStringLiteral("The server redirected to an address that is not allowed."));
    case AbortReason::None:
        break;
    }

    const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Following a 307 or 308 means sending the body again, which a request sent once cannot do.
    if (!request.resendable && (status == 307 || status == 308)
        && raw->hasRawHeader("Location"))
        throw TransportError(QStringLiteral("The server redirected a request that is sent only once."));
    if (!status.isValid()) {
        if (raw->error() == QNetworkReply::OperationCanceledError && cancel.isCancelled())
            throw CancelledError();
        if (raw->error() == QNetworkReply::OperationCanceledError)
            throw TransportError(QStringLiteral("The request timed out."));
        if (raw->error() != QNetworkReply::NoError)
            throw TransportError(raw->errorString());
    }

    // The bytes that came after the last readyRead.
    if (!body->take())
        throw tooLarge();

    HttpResponse response;
    response.status = status.isValid() ? status.toInt() : -1;
    for (const auto &pair : raw->rawHeaderPairs())
        response.headers.append(pair);
    response.body = body->release();
    response.url = raw->url();
    co_return response;
}

} // namespace tallowick
