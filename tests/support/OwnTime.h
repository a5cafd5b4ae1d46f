#pragma once

#include <QElapsedTimer>
#include <QtGlobal>

namespace tallowick::test {

// Under AddressSanitizer every allocation costs several times as much, so the work a test
// leaves on the main loop takes that much longer too.
constexpr qint64 sanitizerSlowdown()
{
#if defined(__SANITIZE_ADDRESS__)
    return 4;
#else
    return 1;
#endif
}

// Under AddressSanitizer the allocator's own upkeep (recycling its quarantine of freed blocks,
// handing memory back to the system under a lock that every allocation of that size waits for)
// lands on whichever thread allocates next, for up to seconds after a worker freed a large job:
// it says nothing about the program. Bounds on main-loop stalls are asserted in the plain build;
// the sanitized one still runs every step for memory errors.
constexpr bool loopStallBoundsApply()
{
#if defined(__SANITIZE_ADDRESS__)
    return false;
#else
    return true;
#endif
}

// The time the calling thread has spent ready to run but waiting for a CPU (the kernel's
// run-queue wait, /proc/thread-self/schedstat). On a loaded machine it says nothing about the
// program.
qint64 threadRunQueueWaitNs();
// The same, summed over every thread of this process.
qint64 processRunQueueWaitNs();
// The CPU time every thread of this process has used.
qint64 processCpuTimeNs();

// Measures how long the program itself took for something: the wall-clock time less the time its
// threads waited for a CPU. For upper bounds that are the point of a test; a lower bound reads
// the wall clock, which a loaded machine only lengthens.
class OwnClock {
public:
    void start()
    {
        m_runQueueAtStart = processRunQueueWaitNs();
        m_wall.start();
    }
    bool isValid() const { return m_wall.isValid(); }
    qint64 elapsedMs() const
    {
        const qint64 ownNs = m_wall.nsecsElapsed() - (processRunQueueWaitNs() - m_runQueueAtStart);
        return qMax<qint64>(ownNs, 0) / 1000000;
    }

private:
    QElapsedTimer m_wall;
    qint64 m_runQueueAtStart = 0;
};

} // namespace tallowick::test
