#pragma once

#include "support/OwnTime.h"

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>

namespace tallowick::test {

// Measures how long the main loop was kept from running: the longest wait between the turns of
// a timer that should fire every 10 ms. Time the thread spent ready to run but waiting for a CPU
// (the kernel's run-queue wait, /proc/thread-self/schedstat) is taken out: on a loaded machine it
// says nothing about the program, while a loop that waits for something or computes still counts.
// Create it on the thread whose loop it watches.
class LoopMonitor {
public:
    LoopMonitor()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { note(gapNs()); });
        m_lastRunQueueNs = threadRunQueueWaitNs();
        m_sinceLast.start();
        m_timer.start(10);
    }

    // Also counts the wait since the last turn, in case the loop is held up right now.
    qint64 longestGapMs()
    {
        note(gapNs());
        return m_longestGapNs / 1000000;
    }

private:
    void note(qint64 gapNs) { m_longestGapNs = std::max(m_longestGapNs, gapNs); }

    qint64 gapNs()
    {
        const qint64 runQueue = threadRunQueueWaitNs();
        const qint64 gap = m_sinceLast.nsecsElapsed() - (runQueue - m_lastRunQueueNs);
        m_sinceLast.restart();
        m_lastRunQueueNs = runQueue;
        return gap;
    }

    QTimer m_timer;
    QElapsedTimer m_sinceLast;
    qint64 m_lastRunQueueNs = 0;
    qint64 m_longestGapNs = 0;
};

} // namespace tallowick::test
