#pragma once

#include <QFile>
#include <QString>

#include <sys/types.h>
#include <unistd.h>

namespace tallowick::test {

// A field of a process's /proc status in kB: VmRSS (resident now) or VmHWM (the peak since start
// or the last resetPeakMemory); -1 when the process or the field is gone.
inline qint64 statusKilobytes(pid_t pid, const char *field)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

inline qint64 residentKilobytes(pid_t pid = getpid())
{
    return statusKilobytes(pid, "VmRSS");
}

inline qint64 peakKilobytes(pid_t pid = getpid())
{
    return statusKilobytes(pid, "VmHWM");
}

// Starts this process's peak afresh from what it holds now.
inline bool resetPeakMemory()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}

} // namespace tallowick::test
