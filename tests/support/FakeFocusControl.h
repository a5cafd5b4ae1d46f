#pragma once

#include "platform/FocusControl.h"

#include <QList>
#include <QPointer>
#include <QTimer>
#include <QWindow>

#include <optional>
#include <utility>

namespace tallowick::test {

// The desktop's active window as a test sets it, for tests that are not about the X server.
// An activation answers on the next turn of the event loop, like the real one.
class FakeFocusControl : public FocusControl {
public:
    std::optional<AppHandle> frontmost;
    QList<quint32> ownWindows;
    bool activationSucceeds = true;
    QList<AppHandle> activated;
    QList<std::pair<QPointer<QWindow>, quint32>> raised;

    std::optional<AppHandle> frontmostApplication() const override { return frontmost; }
    bool isOwnWindow(const AppHandle &app) const override { return ownWindows.contains(app.window); }
    void activate(const AppHandle &app, QObject *context, std::function<void(bool)> done) override
    {
        activated.append(app);
        if (activationSucceeds)
            frontmost = app;
        QTimer::singleShot(0, context, [done = std::move(done), ok = activationSucceeds] { done(ok); });
    }
    void raiseOwnWindow(QWindow *window, quint32 userTime) override
    {
        raised.append({window, userTime});
        if (window)
            window->requestActivate();
    }
};

} // namespace tallowick::test
