/*
 * Runs pastes one at a time through m_current, which every step reads and only finish clears.
 * paste queues a job, and startNext chooses the target's paste key and hands the target to
 * activateThenPaste. Once the target is active, the item is written if it has not been, and
 * sendKeyAfter sends the key when the timing is met. After settleMs, finish calls done and starts
 * the next job.
 */
#include "app/PasteCoordinator.h"

#include "app/ActivateThenPaste.h"
#include "app/PasteboardChangeWait.h"
#include "platform/Logging.h"

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>

namespace tallowick {

namespace {
qint64 monotonicMs()
{
    // One clock, started on first use, so every writtenAt and every later reading share the same
    // origin.
    static QElapsedTimer clock = [] {
        QElapsedTimer timer;
        timer.start();
        return timer;
    }();
    return clock.elapsed();
}
} // namespace

PasteCoordinator::PasteCoordinator(Pasteboard &pasteboard, FocusControl &focus, Beeper &beeper, CommandVSender &keys,
                                   QObject *parent)
    : QObject(parent), m_pasteboard(pasteboard), m_focus(focus), m_beeper(beeper), m_keys(keys)
{
}

void PasteCoordinator::paste(PasteboardItem item, std::optional<AppHandle> target, KeyTiming timing,
                             std::function<void(bool pasted)> done, Refusal refusal,
                             std::function<void()> goingAhead)
{
    m_queue.push_back(Job{std::move(item), std::move(target), timing, std::move(done), refusal, std::move(goingAhead),
                          PasteKey::controlV, std::nullopt, 0});
    // While a job runs, finish starts this one when that job ends.
    if (!m_current)
        startNext();
}

void PasteCoordinator::startNext()
{
    if (m_current || m_queue.empty())
        return;
    m_current = std::move(m_queue.front());
    m_queue.pop_front();

    if (m_current->target)
        m_current->key = pasteKeyForWindowClass(m_current->target->className);
    // With keepItem the item reaches the clipboard even when the target never becomes active, so
    // the user can paste it by hand.
    if (m_current->refusal == Refusal::keepItem)
        writeItem();
    if (!m_current->target) {
        qCWarning(lcPaste) << "Not pasted: no window was active when the paste was asked for";
        m_beeper.beep();
        // Finishes on a later turn, so done is never called from inside paste itself.
        QTimer::singleShot(0, this, [this] { finish(false); });
        return;
    }
    activateThenPaste(
        m_focus, m_beeper, *m_current->target, this,
        [this] {
            // Only writeItem sets changeCountBeforeWrite, so this writes changeNothing jobs and
            // skips keepItem jobs already written in startNext.
            if (!m_current->changeCountBeforeWrite) {
                if (m_current->goingAhead)
                    m_current->goingAhead();
                writeItem();
            }
            sendKeyAfter();
        },
        [this](bool active) {
            if (!active)
                finish(false);
        });
}

void PasteCoordinator::writeItem()
{
    m_current->changeCountBeforeWrite = m_pasteboard.changeCount();
    m_pasteboard.writeItems({m_current->item});
    // Terminals without a clipboard paste key read PRIMARY, which then holds the same item until
    // the paste is done.
    if (m_current->key == PasteKey::shiftInsert)
        m_pasteboard.writeSelection(m_current->item);
    m_current->writtenAt = monotonicMs();
}

void PasteCoordinator::sendKeyAfter()
{
    const KeyTiming timing = m_current->timing;
    // Time still owed since the write, never negative: with answerTiming and a write 40 ms ago,
    // 150 - 40 gives 110 ms.
    const int remaining = int(std::max<qint64>(0, m_current->writtenAt + timing.ms - monotonicMs()));
    auto send = [this, key = m_current->key] {
        m_keys.sendCommandV(key);
        QTimer::singleShot(settleMs, this, [this] { finish(true); });
    };
    if (timing.earlierOnClipboardChange)
        runAfterPasteboardChange(m_pasteboard, *m_current->changeCountBeforeWrite, remaining, this, std::move(send));
    else
        QTimer::singleShot(remaining, this, std::move(send));
}

void PasteCoordinator::finish(bool pasted)
{
    // Moved out and reset before done runs, so a paste asked for from done starts at once, and the
    // startNext below then returns.
    Job job = std::move(*m_current);
    m_current.reset();
    if (job.done)
        job.done(pasted);
    startNext();
}

} // namespace tallowick
