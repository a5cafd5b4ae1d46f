/*
 * Runs the tallowick program as a child process inside a throwaway home for end-to-end tests. The
 * constructor prepares the temporary folders and the settings file before start(). environment()
 * points HOME and the XDG folders at them, and every launch, first or second instance, uses that
 * same environment. Output from both streams collects in m_log as it arrives; terminate,
 * waitForExit and log drain whatever is left. The destructor ends a program that is still running
 * with SIGTERM.
 */
#include "AppProcess.h"

#include "DesktopUser.h"
#include "support/TestDeadline.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <signal.h>

namespace tallowick::test {

AppProcess::AppProcess(QString program, const QUrl &baseURL, const QHash<QString, QString> &environment)
    : m_program(std::move(program)), m_environment(environment)
{
    // These folders match the XDG paths set in environment(). config/tallowick must exist before
    // settings.json is written into it.
    for (const char *folder : {"home", "config/tallowick", "data", "cache"})
        QDir(m_root.path()).mkpath(QString::fromLatin1(folder));
    QFile settings(m_root.filePath(QStringLiteral("config/tallowick/settings.json")));
    // The shortcuts sheet would come up at every start and hold the keyboard.
    const QJsonObject values{{QStringLiteral("ModelStore.selected.v1"), QStringLiteral("local:default")},
                             {QStringLiteral("localProxy.baseURL"), baseURL.toString()},
                             {QStringLiteral("StatusBarController.DoNotShowShortcutsOnStartup.v1"), true}};
    // Without these settings the run would not use baseURL, so a failed or empty write aborts the
    // test program.
    if (!settings.open(QIODevice::WriteOnly) || settings.write(QJsonDocument(values).toJson()) <= 0)
        qFatal("Cannot write %s", qPrintable(settings.fileName()));
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    // Appending on every readyRead keeps earlier output, so log() returns the whole run rather
    // than only the latest chunk.
    QObject::connect(&m_process, &QProcess::readyRead, [this] { m_log += m_process.readAll(); });
}

AppProcess::~AppProcess()
{
    terminate(testDeadlineMs());
}

QProcessEnvironment AppProcess::environment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), m_root.filePath(QStringLiteral("home")));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_root.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), m_root.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), m_root.filePath(QStringLiteral("cache")));
    // Forces the X11 platform, so the program's windows live on the X server that DesktopUser
    // inspects through xcb.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // Caller entries are inserted last and so override the defaults above.
    for (auto it = m_environment.begin(); it != m_environment.end(); ++it)
        environment.insert(it.key(), it.value());
    return environment;
}

bool AppProcess::start()
{
    m_process.setProcessEnvironment(environment());
    m_process.start(m_program, {});
    return m_process.waitForStarted(testDeadlineMs());
}

std::optional<int> AppProcess::terminate(int timeoutMs)
{
    if (m_process.state() == QProcess::NotRunning)
        return std::nullopt;
    ::kill(pid_t(m_process.processId()), SIGTERM);
    return waitForExit(timeoutMs);
}

std::optional<int> AppProcess::waitForExit(int timeoutMs)
{
    // qWaitFor keeps the event loop running, so readyRead still feeds m_log while this waits.
    if (!QTest::qWaitFor([this] { return m_process.state() == QProcess::NotRunning; }, timeoutMs))
        return std::nullopt;
    m_log += m_process.readAll();
    if (m_process.exitStatus() != QProcess::NormalExit)
        return std::nullopt;
    return m_process.exitCode();
}

QByteArray AppProcess::log()
{
    m_log += m_process.readAll();
    return m_log;
}

std::pair<std::optional<int>, QByteArray> AppProcess::runSecondInstance(int timeoutMs) const
{
    QProcess second;
    second.setProcessChannelMode(QProcess::MergedChannels);
    second.setProcessEnvironment(environment());
    second.start(m_program, {});
    // On timeout the instance is killed and reaped before returning, and whatever it printed is
    // still returned.
    if (!second.waitForFinished(timeoutMs)) {
        second.kill();
        second.waitForFinished();
        return {std::nullopt, second.readAll()};
    }
    const QByteArray output = second.readAll();
    if (second.exitStatus() != QProcess::NormalExit)
        return {std::nullopt, output};
    return {second.exitCode(), output};
}

bool AppProcess::waitUntilHotKeysHeld(DesktopUser &user, int timeoutMs)
{
    constexpr quint16 controlAlt = 0x0004 | 0x0008; // Control, Mod1
    // The program holds the hot key once this client can no longer grab the same key with the same
    // modifiers on the root window.
    return QTest::qWaitFor([&user] { return !user.canGrab(keysym::v, controlAlt); }, timeoutMs);
}

QString AppProcess::dataFile(const QString &name) const
{
    // data/tallowick under the root matches the XDG_DATA_HOME set in environment().
    return m_root.filePath(QStringLiteral("data/tallowick/") + name);
}

QByteArray AppProcess::readDataFile(const QString &name) const
{
    QFile file(dataFile(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace tallowick::test
