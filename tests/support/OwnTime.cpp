/*
 * Reads Linux run-queue waits from /proc schedstat files and process CPU time from the CPU clock.
 */
#include "support/OwnTime.h"

#include <QDir>
#include <QFile>

#include <ctime>

namespace tallowick::test {

namespace {

// The second field of a schedstat file: nanoseconds spent waiting on a run queue.
qint64 runQueueWaitNs(const QString &schedstat)
{
    QFile stat(schedstat);
    // An unreadable file counts as no wait, so callers subtract nothing.
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = stat.readAll().split(' ');
    // For "100 250 3" the result is 250.
    return fields.size() > 1 ? fields.at(1).toLongLong() : 0;
}

} // namespace

qint64 threadRunQueueWaitNs()
{
    return runQueueWaitNs(QStringLiteral("/proc/thread-self/schedstat"));
}

qint64 processRunQueueWaitNs()
{
    qint64 sum = 0;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    // Sums over each thread directory listed. A thread that ends before its file is read adds 0.
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        sum += runQueueWaitNs(tasks.filePath(task + QStringLiteral("/schedstat")));
    return sum;
}

qint64 processCpuTimeNs()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    // Seconds and nanoseconds are combined into one nanosecond count.
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

} // namespace tallowick::test
