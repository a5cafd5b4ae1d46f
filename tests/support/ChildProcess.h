#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

#include <sys/types.h>

namespace tallowick::test {

// A helper program run beside a test, started without QProcess, whose start and end take some
// time on the event loop: the loop monitors see only what the program under test does.
class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;

    bool start(const QString &program, const QStringList &arguments);
    // The next line the program writes, without its line break, or nothing when none comes in
    // time. Waits in the event loop.
    std::optional<QByteArray> readLine(int timeoutMs);
    // Ends the program (SIGTERM) and waits for it.
    void stop();
    // The program's process id; -1 when none runs.
    pid_t pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
    int m_output = -1;
    QByteArray m_buffer;
};

} // namespace tallowick::test
