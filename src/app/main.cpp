#include "app/AppDelegate.h"
#include "app/SingleInstance.h"
#include "panel/Alert.h"
#include "platform/AppIdentity.h"
#include "platform/MemoryRelease.h"
#include "platform/UserDefaults.h"
#include "platform/x11/KeySender.h"
#include "platform/x11/WindowFocus.h"
#include "platform/x11/X11Beeper.h"
#include "platform/x11/X11HotkeyBackend.h"
#include "platform/x11/X11Pasteboard.h"

#include <QApplication>
#include <QDBusConnection>
#include <QKeyEvent>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

using namespace tallowick;

namespace {

// Ctrl+Q quits from any of our windows: a tray application has no menu bar to carry it.
class QuitKey : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress && watched->isWidgetType()) {
            const auto *key = static_cast<QKeyEvent *>(event);
            if (key->key() == Qt::Key_Q && (key->modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier) {
                QCoreApplication::quit();
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

// SIGTERM and SIGINT end the event loop, so the process leaves like Quit does: the last saves are
// written, and the hot keys and clipboard are released on the way out.
int signalPipe[2] = {-1, -1};

void forwardSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
}

void quitOnTerminationSignals(QObject *parent)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0)
        return;
    auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, parent);
    QObject::connect(notifier, &QSocketNotifier::activated, parent, [] { QCoreApplication::quit(); });
    struct sigaction action = {};
    action.sa_handler = forwardSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

} // namespace

int main(int argc, char **argv)
{
    // A tray program runs for weeks: the memory of a large clip or page goes back when it is done.
    keepLargeBlocksMapped();
    // Global hot keys, the paste key and the active window are X11's; under a Wayland session
    // the program runs as an X client of XWayland.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication::setApplicationName(QStringLiteral("tallowick"));
    QApplication::setApplicationDisplayName(QStringLiteral("Tallowick"));
    QApplication::setDesktopFileName(bundleIdentifier);
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);

    // One process per user: a second one would record the same clipboard into the same files.
    if (claimInstanceName(QDBusConnection::sessionBus()) == InstanceClaim::alreadyRunning) {
        std::fprintf(stderr, "Tallowick is already running.\n");
        return 1;
    }

    WindowFocus focus;
    X11HotkeyBackend hotkeys;
    KeySender keys;
    X11Beeper beeper;
    const std::unique_ptr<Pasteboard> pasteboard = createDesktopPasteboard();
    Desktop desktop{*pasteboard,
                    focus,
                    hotkeys,
                    keys,
                    beeper,
                    [&focus] { return focus.frontmostApplicationName(); },
                    [](const AccessibilityAlert &alert) {
                        Alert dialog(Alert::Style::warning, alert.title, alert.informativeText, alert.buttons);
                        dialog.exec();
                    }};

    QuitKey quitKey;
    app.installEventFilter(&quitKey);
    quitOnTerminationSignals(&app);

    AppDelegate delegate(desktop);
    delegate.applicationDidFinishLaunching();
    const int status = app.exec();
    // Saves run on threads of their own: the last ones reach the disk before the process ends.
    delegate.store().flush();
    UserDefaults::flush();
    return status == 0 ? 0 : 1;
}
