#pragma once

#include <QDeadlineTimer>
#include <QProcess>
#include <QStringList>
#include <QTest>

namespace tallowick::test {

// The keytarget program (tests/support/keytarget) as a window of another program that logs the
// keys it receives and what it pastes.
class KeyTargetProcess {
public:
    explicit KeyTargetProcess(QString program) : m_program(std::move(program))
    {
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] {
            while (m_process.canReadLine())
                m_lines.append(QString::fromUtf8(m_process.readLine()).trimmed());
        });
    }
    ~KeyTargetProcess() { stop(); }

    bool start(int timeoutMs = 10000)
    {
        m_process.start(m_program, {});
        QDeadlineTimer deadline(timeoutMs);
        while (!deadline.hasExpired() && (m_lines.isEmpty() || !m_lines.first().startsWith("window ")))
            QTest::qWait(10);
        return !m_lines.isEmpty() && m_lines.first().startsWith("window ");
    }
    void stop()
    {
        m_process.kill();
        m_process.waitForFinished(10000);
    }

    quint32 window() const { return m_lines.first().section(' ', 1, 1).toUInt(); }
    qint64 pid() const { return m_process.processId(); }
    // The key events received, each as "press V Ctrl".
    QStringList keys() const
    {
        QStringList keys;
        for (const QString &line : m_lines) {
            if (line.startsWith("press ") || line.startsWith("release "))
                keys.append(line.section(' ', 0, 2));
        }
        return keys;
    }
    bool pasted(const QString &text) const { return m_lines.contains("paste " + text); }
    // Every text pasted so far, in order.
    QStringList pastes() const
    {
        QStringList pastes;
        for (const QString &line : m_lines) {
            if (line.startsWith("paste "))
                pastes.append(line.mid(6));
        }
        return pastes;
    }
    // The X server time of the last key event received.
    quint32 lastKeyTime() const
    {
        for (qsizetype i = m_lines.size() - 1; i >= 0; --i) {
            if (m_lines.at(i).startsWith("press ") || m_lines.at(i).startsWith("release "))
                return m_lines.at(i).section(' ', 3, 3).toUInt();
        }
        return 0;
    }

private:
    QString m_program;
    QProcess m_process;
    QStringList m_lines;
};

} // namespace tallowick::test
