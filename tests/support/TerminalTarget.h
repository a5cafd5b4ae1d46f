#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <optional>

namespace tallowick::test {

// A terminal emulator whose shell reads one line and keeps it, as a user's command would: the
// user's terminal in the tests that paste into one.
class TerminalTarget {
public:
    enum class Kind {
        xterm,  // binds no clipboard paste key
        sakura, // a VTE terminal, as GNOME Terminal and Xfce Terminal are
    };

    explicit TerminalTarget(Kind kind);
    ~TerminalTarget();
    TerminalTarget(const TerminalTarget &) = delete;
    TerminalTarget &operator=(const TerminalTarget &) = delete;

    // Starts the terminal and waits until its shell reads.
    bool start();
    // The class part of the terminal window's WM_CLASS.
    QString windowClass() const;
    // The line the shell read, once it read one.
    std::optional<QByteArray> lineRead() const;

private:
    Kind m_kind;
    QTemporaryDir m_folder;
    QProcess m_process;
};

} // namespace tallowick::test
