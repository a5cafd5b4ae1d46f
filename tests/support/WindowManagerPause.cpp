/*
 * Scans /proc for an openbox process whose environment has this process's DISPLAY, then sends it
 * SIGSTOP on construction and SIGCONT on destruction. m_pid stays -1 when no such process is found
 * or the stop fails, so the destructor then sends nothing.
 */
#include "support/WindowManagerPause.h"

#include <QDir>
#include <QFile>

#include <signal.h>

namespace tallowick::test {

namespace {

QByteArray readProcFile(const QString &pid, const char *name)
{
    QFile file(QStringLiteral("/proc/%1/%2").arg(pid, QLatin1String(name)));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

pid_t windowManagerOfThisDisplay()
{
    const QByteArray display = "DISPLAY=" + qgetenv("DISPLAY");
    for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        // Matches the whole DISPLAY=value entry among the NUL-separated entries of environ.
        if (readProcFile(pid, "comm").trimmed() == "openbox" && readProcFile(pid, "environ").split('\0').contains(display))
            return pid_t(pid.toInt());
    }
    return -1;
}

} // namespace

WindowManagerPause::WindowManagerPause()
    : m_pid(windowManagerOfThisDisplay())
{
    if (m_pid > 0 && ::kill(m_pid, SIGSTOP) != 0)
        m_pid = -1;
}

WindowManagerPause::~WindowManagerPause()
{
    if (m_pid > 0)
        ::kill(m_pid, SIGCONT);
}

} // namespace tallowick::test
