/*
 * Runs a helper program through posix_spawn with its stdout on a pipe. Its output is read line by
 * line while the Qt event loop keeps running, and stop() ends it with SIGTERM. readLine needs a
 * successful start(). stop() is safe to repeat and also runs on destruction.
 */
#include "support/ChildProcess.h"

#include <QTest>

#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace tallowick::test {

ChildProcess::~ChildProcess()
{
    stop();
}

bool ChildProcess::start(const QString &program, const QStringList &arguments)
{
    int pipeFds[2];
    // O_CLOEXEC keeps the child from inheriting both pipe ends; the dup2 copy onto stdout does not
    // carry the flag.
    if (pipe2(pipeFds, O_CLOEXEC) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    // argv points into these buffers, so they must live until posix_spawn returns.
    std::vector<QByteArray> strings{program.toLocal8Bit()};
    for (const QString &argument : arguments)
        strings.push_back(argument.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &string : strings)
        argv.push_back(string.data());
    argv.push_back(nullptr);
    // posix_spawn does not search PATH, so the program must be given as a path.
    const int failed = posix_spawn(&m_pid, argv.front(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes the write end, so only the child holds it.
    close(pipeFds[1]);
    if (failed) {
        close(pipeFds[0]);
        m_pid = -1;
        return false;
    }
    m_output = pipeFds[0];
    // Non-blocking, so the read loop in readLine drains what is available and returns instead of
    // stalling the event loop.
    fcntl(m_output, F_SETFL, O_NONBLOCK);
    return true;
}

std::optional<QByteArray> ChildProcess::readLine(int timeoutMs)
{
    const auto lineEnd = [this] { return m_buffer.indexOf('\n'); };
    const bool found = QTest::qWaitFor(
        [&] {
            char bytes[256];
            for (ssize_t n; (n = read(m_output, bytes, sizeof bytes)) > 0;)
                m_buffer.append(bytes, n);
            return lineEnd() >= 0;
        },
        timeoutMs);
    if (!found)
        return std::nullopt;
    const qsizetype end = lineEnd();
    const QByteArray line = m_buffer.first(end);
    // Drops the line and its newline; any bytes after it stay buffered for the next call.
    m_buffer.remove(0, end + 1);
    return line;
}

void ChildProcess::stop()
{
    if (m_pid > 0) {
        // waitpid reaps the child so it does not linger as a zombie.
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }
    if (m_output >= 0) {
        close(m_output);
        m_output = -1;
    }
}

} // namespace tallowick::test
