/*
 * Runs a blocking HTTP server on a thread of its own. The constructor binds a loopback listener to
 * a port the kernel picks, then starts run(). run() accepts one connection at a time and hands it
 * to answer(). answer() reads up to the blank line that ends the request headers, sends the head,
 * then sends 64 KiB chunks whenever the socket can take more, adding each accepted count to
 * m_written. Every wait polls in 50 ms steps and checks m_stopping, so the destructor's flag ends
 * the thread within one step.
 */
#include "support/EndlessAnswerServer.h"

#include <QFile>

#include <cerrno>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tallowick::test {

namespace {

constexpr int kChunkBytes = 64 * 1024;
// Small, so that the kernel holds little of what the server counts as written.
constexpr int kSendBufferBytes = 64 * 1024;
constexpr int kPollMs = 50;

// Whether fd became ready for events before the server was told to stop.
bool waitFor(int fd, short events, const std::atomic<bool> &stopping)
{
    // A timeout returns 0 and loops back to recheck stopping; EINTR is retried, and any other poll
    // error gives false.
    pollfd entry{fd, events, 0};
    while (!stopping.load()) {
        const int ready = ::poll(&entry, 1, kPollMs);
        if (ready > 0)
            return true;
        if (ready < 0 && errno != EINTR)
            return false;
    }
    return false;
}

// The third field of tcp_rmem: the most a receiving socket's buffer may grow to.
qint64 largestReceiveBuffer()
{
    QFile file(QStringLiteral("/proc/sys/net/ipv4/tcp_rmem"));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    // For a line such as "4096\t131072\t6291456\n", simplified() leaves single spaces and value(2)
    // is the third number; a missing field or unreadable file gives 0.
    return file.readAll().simplified().split(' ').value(2).toLongLong();
}

} // namespace

EndlessAnswerServer::EndlessAnswerServer(int status)
    : m_head("HTTP/1.1 " + QByteArray::number(status) + " Endless\r\nContent-Type: text/plain\r\nConnection: close\r\n\r\n")
{
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // A zeroed sin_port asks the kernel for any free port, and getsockname reads back the one it
    // chose; any failure aborts the test process.
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr *>(&address), length) != 0
        || ::listen(m_listener, 8) != 0
        || ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        qFatal("EndlessAnswerServer: cannot listen on 127.0.0.1");
    m_port = ntohs(address.sin_port);
    // Started last, once m_listener and m_port are set, since run() reads them.
    m_thread = std::thread([this] { run(); });
}

EndlessAnswerServer::~EndlessAnswerServer()
{
    // The flag ends every wait within kPollMs, so join returns; the listener is closed only after
    // the thread can no longer poll it.
    m_stopping = true;
    m_thread.join();
    ::close(m_listener);
}

QUrl EndlessAnswerServer::url() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1/endless").arg(m_port));
}

qint64 EndlessAnswerServer::bytesInTransit() const
{
    // The kernel doubles the size asked for, for its own bookkeeping.
    return 2 * kSendBufferBytes + largestReceiveBuffer();
}

void EndlessAnswerServer::run()
{
    while (waitFor(m_listener, POLLIN, m_stopping)) {
        // A failed accept just goes back to waiting.
        const int connection = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            continue;
        answer(connection);
        ::close(connection);
    }
}

void EndlessAnswerServer::answer(int connection)
{
    QByteArray request;
    char buffer[4096];
    // Only the end of the headers is awaited; any body is ignored, and a closed peer or a stop
    // returns without sending.
    while (!request.contains("\r\n\r\n")) {
        if (!waitFor(connection, POLLIN, m_stopping))
            return;
        const ssize_t count = ::recv(connection, buffer, sizeof buffer, 0);
        if (count <= 0)
            return;
        request.append(buffer, count);
    }
    const int sendBuffer = kSendBufferBytes;
    ::setsockopt(connection, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
    // A partly sent head counts as a failure.
    if (::send(connection, m_head.constData(), size_t(m_head.size()), MSG_NOSIGNAL) != m_head.size())
        return;
    const QByteArray chunk(kChunkBytes, 'x');
    while (waitFor(connection, POLLOUT, m_stopping)) {
        // MSG_DONTWAIT turns a full buffer into EAGAIN, so the loop polls again and still sees
        // m_stopping; MSG_NOSIGNAL turns a closed client into an error return rather than SIGPIPE.
        const ssize_t count = ::send(connection, chunk.constData(), size_t(chunk.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (count < 0 && errno != EAGAIN && errno != EINTR)
            return;
        if (count > 0)
            m_written += count;
    }
}

} // namespace tallowick::test
