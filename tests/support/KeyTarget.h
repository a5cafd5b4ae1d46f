#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

namespace tallowick::test {

// A window of another program (tests/support/keytarget) that logs the keys it receives and what
// it pastes: the user's application in the tests that paste into it.
class KeyTarget {
public:
    explicit KeyTarget(QString program);
    ~KeyTarget();
    KeyTarget(const KeyTarget &) = delete;
    KeyTarget &operator=(const KeyTarget &) = delete;

    // Starts the program and waits until its window is shown.
    bool start();
    void stop();

    quint32 window() const;
    qint64 pid() const { return m_process.processId(); }
    // The key events received, each as "press V Ctrl".
    QStringList keys() const;
    bool pasted(const QString &text) const { return m_lines.contains("paste " + text); }
    // The X server time of the last key event received.
    quint32 lastKeyTime() const;

private:
    QString m_program;
    QProcess m_process;
    QStringList m_lines;
};

} // namespace tallowick::test
