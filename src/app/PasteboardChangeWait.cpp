/*
 * Waits for the pasteboard's change count to rise by polling it on single-shot timers that have
 * context as their receiver, so Qt drops any pending poll once context is destroyed.
 */
#include "app/PasteboardChangeWait.h"

#include <QDeadlineTimer>
#include <QTimer>

namespace tallowick {

namespace {

constexpr int kPollIntervalMs = 8;

void pollPasteboardChange(const Pasteboard &pasteboard, qint64 changeCount, QObject *context,
                          std::function<void()> completion, QDeadlineTimer deadline);

void schedulePoll(int delayMs, const Pasteboard &pasteboard, qint64 changeCount, QObject *context,
                  std::function<void()> completion, QDeadlineTimer deadline)
{
    // PreciseTimer keeps the polls close to 8 ms apart; the pasteboard is captured by reference,
    // which is why it must outlive context.
    QTimer::singleShot(delayMs, Qt::PreciseTimer, context,
                       [&pasteboard, changeCount, context, completion = std::move(completion), deadline] {
                           pollPasteboardChange(pasteboard, changeCount, context, completion, deadline);
                       });
}

void pollPasteboardChange(const Pasteboard &pasteboard, qint64 changeCount, QObject *context,
                          std::function<void()> completion, QDeadlineTimer deadline)
{
    // The deadline is checked only at a poll, so with ms of 150 the completion can come up to one
    // interval late, at about 158 ms, and is then posted one more turn later.
    if (pasteboard.changeCount() > changeCount || deadline.hasExpired()) {
        QTimer::singleShot(0, context, std::move(completion));
        return;
    }
    schedulePoll(kPollIntervalMs, pasteboard, changeCount, context, std::move(completion), deadline);
}

} // namespace

void runAfterPasteboardChange(const Pasteboard &pasteboard, qint64 changeCount, int ms, QObject *context,
                              std::function<void()> completion)
{
    schedulePoll(0, pasteboard, changeCount, context, std::move(completion), QDeadlineTimer(ms, Qt::PreciseTimer));
}

} // namespace tallowick
