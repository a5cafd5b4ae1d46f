#include "support/FakeHttpServer.h"
#include "support/SyncWait.h"

#include <QDeadlineTimer>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include <optional>

#include <sys/socket.h>

namespace tallowick::test {

QByteArray RecordedRequest::header(const QByteArray &name) const
{
    // The first match wins; an absent header gives an empty array, the same as an empty value,
    // which hasHeader() tells apart.
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

bool RecordedRequest::hasHeader(const QByteArray &name) const
{
    for (const auto &pair : headers) {
        if (pair.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

ScriptedResponse ScriptedResponse::json(int status, const QByteArray &body)
{
    // Only Content-Type is set here; Content-Length is added when the answer is written.
    return {status, {{"Content-Type", "application/json"}}, body};
}

ScriptedResponse ScriptedResponse::redirect(int status, const QByteArray &location)
{
    return {status, {{"Location", location}}, {}};
}

QUrl closedPortURL()
{
    // The listener closes when the function returns, so nothing of this server listens on that
    // port.
    QTcpServer listener;
    listener.listen(QHostAddress::LocalHost);
    return QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(listener.serverPort()));
}

FakeHttpServer::FakeHttpServer(QObject *parent) : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, &FakeHttpServer::onConnection);
    if (!m_server.listen(QHostAddress::LocalHost))
        qFatal("FakeHttpServer: cannot listen on 127.0.0.1");
}

FakeHttpServer::~FakeHttpServer()
{
    // Sockets die with the server after the members they report to; silence them first.
    for (QTcpSocket *socket : m_server.findChildren<QTcpSocket *>())
        socket->disconnect(this);
}

QUrl FakeHttpServer::url(const QString &path) const
{
    // The path is appended as given, so it must start with "/".
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(path));
}

quint16 FakeHttpServer::port() const
{
    return m_server.serverPort();
}

static QString routeKey(const QByteArray &method, const QString &path)
{
    // Keys look like "GET /api/x"; the query is not part of the path.
    return QString::fromLatin1(method) + QLatin1Char(' ') + path;
}

void FakeHttpServer::route(const QByteArray &method, const QString &path, QList<ScriptedResponse> responses)
{
    // A second route for the same method and path replaces the first list.
    m_routes.insert(routeKey(method, path), std::move(responses));
}

void FakeHttpServer::route(const QByteArray &method, const QString &path, ScriptedResponse response)
{
    route(method, path, QList<ScriptedResponse>{std::move(response)});
}

void FakeHttpServer::setHandler(std::function<ScriptedResponse(const RecordedRequest &)> handler)
{
    m_handler = std::move(handler);
}

QList<RecordedRequest> FakeHttpServer::requestsTo(const QString &path) const
{
    QList<RecordedRequest> result;
    for (const RecordedRequest &request : m_requests) {
        if (request.path == path)
            result.append(request);
    }
    return result;
}

int FakeHttpServer::openConnections() const
{
    return int(m_server.findChildren<QTcpSocket *>().size());
}

bool FakeHttpServer::waitForRequests(int n, int timeoutMs)
{
    // Counts every request recorded since the server started, not those since the call.
    return runEventsUntil([this, n] { return m_requests.size() >= n; }, QDeadlineTimer(timeoutMs));
}

void FakeHttpServer::onConnection()
{
    // One signal may cover several pending connections, so all of them are taken.
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { tryParse(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            // deleteLater, since the socket is still emitting this signal.
            m_buffers.remove(socket);
            socket->deleteLater();
        });
    }
}

// Takes the first whole request off the front of buffer; nothing while it is incomplete.
static std::optional<RecordedRequest> takeRequest(QByteArray &buffer)
{
    const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return std::nullopt;
    // Lines are split on "\n" and trimmed below, which removes each "\r".
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    RecordedRequest request;
    // "POST /api/auth/guest?x=1 HTTP/1.1" gives method "POST", path "/api/auth/guest" and query
    // "x=1".
    const QList<QByteArray> start = lines.value(0).trimmed().split(' ');
    request.method = start.value(0);
    const QByteArray target = start.value(1);
    const qsizetype q = target.indexOf('?');
    request.path = QString::fromUtf8(q < 0 ? target : target.left(q));
    request.query = q < 0 ? QString() : QString::fromUtf8(target.mid(q + 1));
    qsizetype length = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        // Lines without a colon, or beginning with one, are skipped.
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed();
        const QByteArray value = line.mid(colon + 1).trimmed();
        request.headers.append({name, value});
        if (name.compare("Content-Length", Qt::CaseInsensitive) == 0)
            length = value.toLongLong();
    }
    // With the blank line ending at offset 100 and Content-Length 20, 124 bytes must have arrived;
    // otherwise this waits for more.
    if (buffer.size() < headerEnd + 4 + length)
        return std::nullopt;
    request.body = buffer.mid(headerEnd + 4, length);
    // Only this request is removed, so a pipelined one behind it is taken on the next turn.
    buffer.remove(0, headerEnd + 4 + length);
    return request;
}

void FakeHttpServer::tryParse(QTcpSocket *socket)
{
    m_buffers[socket] += socket->readAll();
    // Listeners and answers may spin the event loop or abort the socket, and the disconnect
    // handler then drops its buffer: look the buffer up afresh for every request.
    QPointer<QTcpSocket> guard(socket);
    while (guard && m_buffers.contains(socket)) {
        std::optional<RecordedRequest> request = takeRequest(m_buffers[socket]);
        if (!request)
            return;
        m_requests.append(*request);
        Q_EMIT requestReceived();
        // A listener of requestReceived may have deleted the socket.
        if (!guard)
            return;
        answer(socket, *request);
    }
}

// Until the client goes; the socket owns the timer, so nothing outlives it.
static void sendEndlessly(QTcpSocket *socket, const QByteArray &chunk, int intervalMs)
{
    // With an interval, one chunk is written per tick whether or not the client keeps up.
    if (intervalMs > 0) {
        auto *timer = new QTimer(socket);
        QObject::connect(timer, &QTimer::timeout, socket, [socket, chunk] { socket->write(chunk); });
        timer->start(intervalMs);
        return;
    }
    // Keeps one chunk in the socket's buffer, so the server itself stays small.
    QObject::connect(socket, &QTcpSocket::bytesWritten, socket, [socket, chunk] {
        // A new chunk is added only once less than one chunk is still waiting.
        if (socket->bytesToWrite() < chunk.size())
            socket->write(chunk);
    });
    socket->write(chunk);
}

void FakeHttpServer::answer(QTcpSocket *socket, const RecordedRequest &request)
{
    ScriptedResponse response{404, {}, "not found"};
    auto it = m_routes.find(routeKey(request.method, request.path));
    if (it != m_routes.end() && !it->isEmpty())
        response = it->size() > 1 ? it->takeFirst() : it->first();
    else if (m_handler)
        response = m_handler(request);

    QPointer<QTcpSocket> guard(socket);
    // The response and the no-notice flag are captured when the request arrives, so later changes
    // do not alter a delayed answer.
    auto send = [this, guard, response, silent = m_closesWithoutNotice] {
        if (!guard)
            return;
        if (response.drop) {
            // reset matters only together with drop.
            if (response.reset) {
                // A zero linger time makes the close send RST.
                const linger now{1, 0};
                ::setsockopt(int(guard->socketDescriptor()), SOL_SOCKET, SO_LINGER, &now, sizeof now);
            }
            guard->abort();
            return;
        }
        QByteArray bytes = "HTTP/1.1 " + QByteArray::number(response.status) + " Scripted\r\n";
        for (const auto &[name, value] : response.headers)
            bytes += name + ": " + value + "\r\n";
        // An endless answer has no Content-Length, so its body ends only with the connection.
        if (response.endlessChunk.isEmpty())
            bytes += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
        // Without the header the connection still closes after the answer; the client just gets no
        // notice of it.
        bytes += silent ? "\r\n" : "Connection: close\r\n\r\n";
        bytes += response.body;
        guard->write(bytes);
        if (response.endlessChunk.isEmpty())
            guard->disconnectFromHost();
        else
            sendEndlessly(guard, response.endlessChunk, response.chunkIntervalMs);
        // Counts answers written; drops are not counted.
        ++m_answersWritten;
    };
    // The timer's context is this server, and guard covers a socket gone in the meantime.
    if (response.delayMs > 0)
        QTimer::singleShot(response.delayMs, this, send);
    else
        send();
}

} // namespace tallowick::test
