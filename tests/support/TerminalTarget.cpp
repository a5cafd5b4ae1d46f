/*
 * Runs a terminal whose shell creates ready in a temporary folder, reads one line and writes it to
 * line in the same folder. The constructor only sets the program, arguments and environment. start
 * launches the terminal and waits for ready, and lineRead returns the contents of line once that
 * file exists. The destructor kills the terminal and waits for it to end.
 */
#include "support/TerminalTarget.h"

#include "support/TestDeadline.h"

#include <QFile>
#include <QProcessEnvironment>

namespace tallowick::test {

TerminalTarget::TerminalTarget(Kind kind) : m_kind(kind)
{
    // With -r and an empty IFS, read keeps the line's backslashes and its leading and trailing
    // blanks, and printf '%s' stores the line without adding a newline.
    const QString command = QStringLiteral("cd '%1' && echo > ready && IFS= read -r line && printf '%s' \"$line\" > line")
                                .arg(m_folder.path());
    if (kind == Kind::xterm) {
        m_process.setProgram(QStringLiteral("xterm"));
        m_process.setArguments({"-e", "sh", "-c", command});
    } else {
        // sakura takes the whole command as one argument and splits it as a shell would.
        QFile script(m_folder.filePath("read-line.sh"));
        if (script.open(QIODevice::WriteOnly))
            script.write(command.toUtf8() + '\n');
        m_process.setProgram(QStringLiteral("sakura"));
        m_process.setArguments({"-x", "sh '" + script.fileName() + "'"});
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("NO_AT_BRIDGE", "1"); // no accessibility bus for a GTK terminal to start
    m_process.setProcessEnvironment(environment);
}

TerminalTarget::~TerminalTarget()
{
    m_process.kill();
    m_process.waitForFinished(testDeadlineMs());
}

bool TerminalTarget::start()
{
    m_process.start();
    // The process is started before the folder is checked, and any failed step gives false,
    // including ready not appearing within the deadline.
    return m_folder.isValid() && m_process.waitForStarted(testDeadlineMs())
        && QTest::qWaitFor([this] { return QFile::exists(m_folder.filePath("ready")); }, testDeadlineMs());
}

QString TerminalTarget::windowClass() const
{
    return m_kind == Kind::xterm ? QStringLiteral("XTerm") : QStringLiteral("Sakura");
}

std::optional<QByteArray> TerminalTarget::lineRead() const
{
    QFile file(m_folder.filePath("line"));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

} // namespace tallowick::test
