#pragma once

#include "support/OwnTime.h"

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <ctime>

namespace tallowick::test {

// Measures how long the main loop was kept from running: the longest wait between the turns of
// a timer that should fire every 10 ms. Create it on the thread whose loop it watches.
//
// What counts as the wait is the caller's choice:
// - wallLessRunQueue: the wall-clock time less the time the thread was ready to run but waited
//   for a CPU (the kernel's run-queue wait, /proc/thread-self/schedstat). A loop that computes
//   or waits for something (a lock, a reply, a disk) counts: for work that must not block it.
// - threadCpu: only the CPU time the thread itself used. For work that must not compute on the
//   loop; it stays true on a loaded machine, where a worker that holds a lock the loop wants may
//   itself wait seconds for a CPU.
class LoopMonitor {
public:
    enum class Clock { wallLessRunQueue, threadCpu };

    explicit LoopMonitor(Clock clock = Clock::wallLessRunQueue) : m_clock(clock)
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { note(gapNs()); });
        m_lastRunQueueNs = m_clock == Clock::wallLessRunQueue ? threadRunQueueWaitNs() : 0;
        m_lastCpuNs = threadCpuNs();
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
    static qint64 threadCpuNs()
    {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
    }

    void note(qint64 gapNs) { m_longestGapNs = std::max(m_longestGapNs, gapNs); }

    qint64 gapNs()
    {
        // Reading the run-queue wait opens a file: only the clock that needs it pays for it.
        const qint64 runQueue = m_clock == Clock::wallLessRunQueue ? threadRunQueueWaitNs() : 0;
        const qint64 cpu = threadCpuNs();
        const qint64 gap = m_clock == Clock::threadCpu ? cpu - m_lastCpuNs
                                                       : m_sinceLast.nsecsElapsed() - (runQueue - m_lastRunQueueNs);
        m_sinceLast.restart();
        m_lastRunQueueNs = runQueue;
        m_lastCpuNs = cpu;
        return gap;
    }

    Clock m_clock;
    QTimer m_timer;
    QElapsedTimer m_sinceLast;
    qint64 m_lastRunQueueNs = 0;
    qint64 m_lastCpuNs = 0;
    qint64 m_longestGapNs = 0;
};

} // namespace tallowick::test
