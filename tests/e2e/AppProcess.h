#pragma once

#include <QByteArray>
#include <QHash>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>

#include <optional>

namespace tallowick::test {

class DesktopUser;

// The tallowick program as the user starts it, with a private home of its own: settings that
// choose the hosted service at baseURL, its data folder, and its log (everything it writes on
// stdout and stderr).
class AppProcess {
public:
    // Where the tallowick program keeps what: "settings.json" in the config folder, "items.json"
    // and "chat_history.json" in the data folder.
    AppProcess(QString program, const QUrl &baseURL, const QHash<QString, QString> &environment = {});
    ~AppProcess();

    bool start();
    qint64 pid() const { return m_process.processId(); }
    bool isRunning() const { return m_process.state() != QProcess::NotRunning; }
    // Ends it with SIGTERM; its exit status, or nothing when it did not end in time or crashed.
    std::optional<int> terminate(int timeoutMs);
    // Its exit status once it ended by itself; nothing when it is still running or crashed.
    std::optional<int> waitForExit(int timeoutMs);
    QByteArray log();

    // Starts another instance with the same home and waits for its end: its exit status (nothing
    // when it did not end in time or crashed) and its output.
    std::pair<std::optional<int>, QByteArray> runSecondInstance(int timeoutMs) const;

    // Polls until the program holds Ctrl+Alt+V, the first of its hot keys to be registered.
    static bool waitUntilHotKeysHeld(DesktopUser &user, int timeoutMs);

    QString root() const { return m_root.path(); }
    QString dataFile(const QString &name) const;
    QByteArray readDataFile(const QString &name) const;

private:
    QProcessEnvironment environment() const;

    QString m_program;
    QTemporaryDir m_root;
    QHash<QString, QString> m_environment;
    QProcess m_process;
    QByteArray m_log;
};

} // namespace tallowick::test
