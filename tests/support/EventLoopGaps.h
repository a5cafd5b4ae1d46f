#pragma once

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>

namespace tallowick::test {

// While it lives, a 5 ms timer on this thread records the longest time the event loop went
// without running it: the time the thread was busy elsewhere.
class EventLoopGaps {
public:
    EventLoopGaps()
    {
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] { tick(); });
        m_timer.start(5);
        m_clock.start();
    }

    qint64 longestMs()
    {
        tick();
        return m_longest;
    }
    int ticks() const { return m_ticks; }

private:
    void tick()
    {
        const qint64 now = m_clock.elapsed();
        m_longest = std::max(m_longest, now - m_last);
        m_last = now;
        ++m_ticks;
    }

    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
    int m_ticks = 0;
};

} // namespace tallowick::test
