#pragma once

#include "platform/AppHandle.h"

#include <QObject>

class QWindow;

#include <functional>
#include <optional>

namespace tallowick {

// Which application has the keyboard, and bringing one back to it. Used on the main thread.
class FocusControl {
public:
    virtual ~FocusControl() = default;

    // The application whose window is active, or nothing when no window is.
    virtual std::optional<AppHandle> frontmostApplication() const = 0;
    // Whether the handle's window belongs to this program.
    virtual bool isOwnWindow(const AppHandle &app) const = 0;
    // Asks for the handle's window to become active and calls done on a later turn of the event
    // loop: true once it really is active, false when it did not become active in time or is gone.
    // done never runs once context is gone.
    virtual void activate(const AppHandle &app, QObject *context, std::function<void(bool active)> done) = 0;
    // Shows one of our windows in front with the keyboard, as the answer to a user action at
    // userTime (the window system's time of a hot-key press).
    virtual void raiseOwnWindow(QWindow *window, quint32 userTime) = 0;
};

} // namespace tallowick
