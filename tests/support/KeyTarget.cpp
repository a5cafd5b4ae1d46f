/*
 * Runs the keytarget program as a child process and keeps each line of its standard output,
 * trimmed, in m_lines. The queries only scan those lines. Lines arrive only while the event loop
 * turns, so start() must come first and wait for the "window " line.
 */
#include "support/KeyTarget.h"

#include "support/TestDeadline.h"

#include <QDeadlineTimer>
#include <QTest>

namespace tallowick::test {

namespace {
bool isKeyLine(const QString &line)
{
    return line.startsWith("press ") || line.startsWith("release ");
}
} // namespace

KeyTarget::KeyTarget(QString program) : m_program(std::move(program))
{
    QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] {
        while (m_process.canReadLine())
            m_lines.append(QString::fromUtf8(m_process.readLine()).trimmed());
    });
}

KeyTarget::~KeyTarget()
{
    stop();
}

bool KeyTarget::start()
{
    m_process.start(m_program, {});
    QDeadlineTimer deadline(testDeadlineMs());
    // Waits in 10 ms steps that turn the event loop, so the output handler can fill m_lines.
    while (!deadline.hasExpired() && (m_lines.isEmpty() || !m_lines.first().startsWith("window ")))
        QTest::qWait(10);
    return !m_lines.isEmpty() && m_lines.first().startsWith("window ");
}

void KeyTarget::stop()
{
    m_process.kill();
    m_process.waitForFinished(testDeadlineMs());
}

quint32 KeyTarget::window() const
{
    // The second field, so "window 123" gives 123. This expects start() to have returned true.
    return m_lines.first().section(' ', 1, 1).toUInt();
}

QStringList KeyTarget::keys() const
{
    QStringList keys;
    for (const QString &line : m_lines) {
        if (isKeyLine(line))
            keys.append(line.section(' ', 0, 2));
    }
    return keys;
}

quint32 KeyTarget::lastKeyTime() const
{
    for (qsizetype i = m_lines.size() - 1; i >= 0; --i) {
        // Scans from the end so the newest key line wins. Its fourth field is the time; 0 when no
        // key line came.
        if (isKeyLine(m_lines.at(i)))
            return m_lines.at(i).section(' ', 3, 3).toUInt();
    }
    return 0;
}

} // namespace tallowick::test
