/*
 * Pastes into another application's window only once that window is confirmed active; otherwise it
 * reports the miss with a log line, a beep and done(false). Own windows are refused before any
 * activation is tried.
 */
#include "app/ActivateThenPaste.h"

#include "platform/Logging.h"

#include <QPointer>
#include <QTimer>

namespace tallowick {

namespace {
void missed(Beeper &beeper, const AppHandle &target, const char *reason, const std::function<void(bool)> &done)
{
    // An empty class name is logged as "a window".
    const QString name = target.className.isEmpty() ? QStringLiteral("a window") : target.className;
    qCWarning(lcPaste).noquote().nospace()
        << "Not pasted into " << name << " (window 0x" << QString::number(target.window, 16) << "): " << reason;
    beeper.beep();
    if (done)
        done(false);
}
} // namespace

void activateThenPaste(FocusControl &focus, Beeper &beeper, const AppHandle &target, QObject *context,
                       std::function<void()> paste, std::function<void(bool pasted)> done)
{
    if (focus.isOwnWindow(target)) {
        // Deferred through context, so done never runs inside this call and is dropped if context
        // is destroyed first.
        QTimer::singleShot(0, context, [&beeper, target, done = std::move(done)] {
            missed(beeper, target, "it is one of our own windows", done);
        });
        return;
    }
    auto onActivated = [&beeper, target, paste = std::move(paste), done = std::move(done)](bool active) {
        if (!active) {
            missed(beeper, target, "it did not become active", done);
            return;
        }
        // paste runs before done(true), so done sees the paste already sent.
        paste();
        if (done)
            done(true);
    };
    focus.activate(target, context, std::move(onActivated));
}

} // namespace tallowick
