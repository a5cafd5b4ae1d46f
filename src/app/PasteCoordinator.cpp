#include "app/PasteCoordinator.h"

#include "app/ActivateThenPaste.h"
#include "app/PasteboardChangeWait.h"

#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QTimer>

#include <algorithm>

namespace tallowick {

namespace {
Q_LOGGING_CATEGORY(lcPaste, "tallowick.paste")

qint64 monotonicMs()
{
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
                             std::function<void(bool pasted)> done)
{
    m_queue.push_back(Job{std::move(item), std::move(target), timing, std::move(done)});
    if (!m_current)
        startNext();
}

void PasteCoordinator::startNext()
{
    if (m_current || m_queue.empty())
        return;
    m_current = std::move(m_queue.front());
    m_queue.pop_front();

    const qint64 changeCount = m_pasteboard.changeCount();
    m_pasteboard.writeItems({m_current->item});
    const qint64 writtenAt = monotonicMs();
    if (!m_current->target) {
        qCWarning(lcPaste) << "Not pasted: no window was active when the paste was asked for";
        m_beeper.beep();
        QTimer::singleShot(0, this, [this] { finish(false); });
        return;
    }
    // Terminals paste with keys of their own; those without a clipboard paste key read PRIMARY,
    // which then holds the same item until the paste is done.
    const PasteKey key = pasteKeyForWindowClass(m_current->target->className);
    if (key == PasteKey::shiftInsert)
        m_pasteboard.writeSelection(m_current->item);
    const KeyTiming timing = m_current->timing;
    activateThenPaste(
        m_focus, m_beeper, *m_current->target, this,
        [this, changeCount, timing, writtenAt, key] { sendKeyAfter(changeCount, timing, writtenAt, key); },
        [this](bool active) {
            if (!active)
                finish(false);
        });
}

void PasteCoordinator::sendKeyAfter(qint64 changeCount, KeyTiming timing, qint64 writtenAt, PasteKey key)
{
    const int remaining = int(std::max<qint64>(0, writtenAt + timing.ms - monotonicMs()));
    auto send = [this, key] {
        m_keys.sendCommandV(key);
        QTimer::singleShot(settleMs, this, [this] { finish(true); });
    };
    if (timing.earlierOnClipboardChange)
        runAfterPasteboardChange(m_pasteboard, changeCount, remaining, this, std::move(send));
    else
        QTimer::singleShot(remaining, this, std::move(send));
}

void PasteCoordinator::finish(bool pasted)
{
    Job job = std::move(*m_current);
    m_current.reset();
    if (job.done)
        job.done(pasted);
    startNext();
}

} // namespace tallowick
