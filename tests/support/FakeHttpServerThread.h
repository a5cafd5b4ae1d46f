#pragma once

#include "support/FakeHttpServer.h"

#include <QSemaphore>
#include <QThread>
#include <QUrl>

#include <functional>

namespace tallowick::test {

// A FakeHttpServer that answers from a thread and event loop of its own until this goes, as a
// real server would from elsewhere: writing a large answer is then no part of the main
// thread's time. Its routes are set once, on its thread, before it takes requests.
class FakeHttpServerThread : public QThread {
public:
    explicit FakeHttpServerThread(std::function<void(FakeHttpServer &)> setUp) : m_setUp(std::move(setUp))
    {
        start();
        m_ready.acquire();
    }
    ~FakeHttpServerThread() override
    {
        quit();
        wait();
    }
    QUrl url(const QString &path) const { return m_server.resolved(QUrl(path)); }

protected:
    void run() override
    {
        FakeHttpServer server;
        m_setUp(server);
        m_server = server.url();
        m_ready.release();
        exec();
    }

private:
    std::function<void(FakeHttpServer &)> m_setUp;
    QSemaphore m_ready;
    QUrl m_server;
};

} // namespace tallowick::test
