#pragma once

#include "platform/FocusControl.h"

#include <QAbstractNativeEventFilter>
#include <QDeadlineTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>
#include <optional>
#include <vector>

class QWindow;

namespace tallowick {

// The desktop's active window, seen and changed through Qt's own X connection: the window the
// window manager names in _NET_ACTIVE_WINDOW, or the input focus when no window manager runs.
class WindowFocus : public QObject, public FocusControl, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    // How long an activation may take before it counts as refused.
    static constexpr int kActivationTimeoutMs = 500;

    WindowFocus();
    ~WindowFocus() override;

    // The class part of the active window's WM_CLASS, which names its application; nothing when
    // no window is active, the window names no class, or the program does not run on X11.
    std::optional<QString> frontmostApplicationName() const;

    // The top-level window that has the keyboard, with its WM_CLASS class and _NET_WM_PID.
    std::optional<AppHandle> frontmostApplication() const override;
    bool isOwnWindow(const AppHandle &app) const override;
    // Asks the window manager (as a pager would, so it does not refuse) to activate the window,
    // or moves the input focus there without one; confirmed by the change of the active window.
    void activate(const AppHandle &app, QObject *context, std::function<void(bool active)> done) override;

    // Shows one of our windows in front and gives it the keyboard, as the answer to a user action
    // at userTime (an X server time, such as a hot key's): the window manager's focus-stealing
    // prevention weighs that time against the user's last action in the active window.
    void raiseOwnWindow(QWindow *window, quint32 userTime) override;

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

private:
    struct Pending {
        quint32 window;
        QPointer<QObject> context;
        std::function<void(bool)> done;
        QDeadlineTimer deadline;
    };

    // Ends every activation whose window is active now or whose time is up.
    void settle();

    std::vector<Pending> m_pending;
    QTimer m_deadlineTimer;
    quint32 m_activeWindowAtom = 0;
    quint32 m_lastEventTime = 0; // the newest X server time seen in an event, 0 before any
};

} // namespace tallowick
