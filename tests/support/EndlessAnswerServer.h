#pragma once

#include <QByteArray>
#include <QUrl>

#include <atomic>
#include <thread>

namespace tallowick::test {

// An HTTP server on 127.0.0.1, on a thread of its own, that answers every request with a body
// without end, as fast as the client takes it. It goes on sending while the test's main thread is
// busy, and counts what it managed to write: TCP stops it once the client reads no more, so the
// count tells how much the client took in.
class EndlessAnswerServer {
public:
    explicit EndlessAnswerServer(int status = 200);
    ~EndlessAnswerServer();
    EndlessAnswerServer(const EndlessAnswerServer &) = delete;
    EndlessAnswerServer &operator=(const EndlessAnswerServer &) = delete;

    QUrl url() const;
    // Body bytes written to every connection so far.
    qint64 bytesWritten() const { return m_written.load(); }
    // The most body bytes the kernel may hold between the two ends: this server's send buffer
    // and the largest receive buffer the client's socket may grow to.
    qint64 bytesInTransit() const;

private:
    void run();
    void answer(int connection);

    const QByteArray m_head;
    int m_listener = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::atomic<qint64> m_written{0};
    std::thread m_thread;
};

} // namespace tallowick::test
