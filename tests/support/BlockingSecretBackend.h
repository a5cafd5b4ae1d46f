#pragma once

#include "support/MemorySecretBackend.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace tallowick::test {

// A secret store that does not answer: each find (and, when asked, each write) waits until
// release(), like a Secret Service whose daemon is stopped. Code that calls it on the main thread
// freezes the loop; the wait ends on its own after a long while so that such code fails its test
// instead of hanging it.
class BlockingSecretBackend : public MemorySecretBackend {
public:
    enum class Blocks { finds, findsAndWrites };

    explicit BlockingSecretBackend(Blocks blocks = Blocks::finds) : m_blocksWrites(blocks == Blocks::findsAndWrites) {}

    SecretOutcome find(const QString &service, const QString &account) override
    {
        waitForRelease();
        return MemorySecretBackend::find(service, account);
    }
    SecretOutcome update(const QString &service, const QString &account, const QByteArray &data) override
    {
        if (m_blocksWrites)
            waitForRelease();
        return MemorySecretBackend::update(service, account, data);
    }
    SecretOutcome add(const QString &service, const QString &account, const QByteArray &data) override
    {
        if (m_blocksWrites)
            waitForRelease();
        return MemorySecretBackend::add(service, account, data);
    }
    SecretOutcome remove(const QString &service, const QString &account) override
    {
        if (m_blocksWrites)
            waitForRelease();
        return MemorySecretBackend::remove(service, account);
    }

    // Whether a call is waiting right now.
    bool isBlocking()
    {
        const std::lock_guard guard(m_waitLock);
        return m_waiting > 0;
    }

    void release()
    {
        {
            const std::lock_guard guard(m_waitLock);
            m_released = true;
        }
        m_wake.notify_all();
    }

private:
    void waitForRelease()
    {
        std::unique_lock lock(m_waitLock);
        ++m_waiting;
        m_wake.wait_for(lock, std::chrono::seconds(30), [this] { return m_released; });
        --m_waiting;
    }

    const bool m_blocksWrites;
    std::mutex m_waitLock;
    std::condition_variable m_wake;
    int m_waiting = 0;
    bool m_released = false;
};

} // namespace tallowick::test
