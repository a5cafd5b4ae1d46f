#include "platform/OffThread.h"

#include <QFutureWatcher>
#include <QObject>

#include <QCoroSignal>

#include <memory>

namespace tallowick {

namespace {

class WakeSignal : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void fired();
};

struct LaterDeleter {
    void operator()(QObject *object) const { object->deleteLater(); }
};

} // namespace

QCoro::Task<> finishedOrCancelled(QFuture<void> future, CancelToken cancel)
{
    if (future.isFinished() || cancel.isCancelled())
        co_return;
    // The waiter resumes from an event delivered to `wake`, so it must not delete it there.
    const std::unique_ptr<WakeSignal, LaterDeleter> wake(new WakeSignal);
    auto *watcher = new QFutureWatcher<void>(wake.get());
    QObject::connect(watcher, &QFutureWatcherBase::finished, wake.get(), &WakeSignal::fired);
    QObject::connect(cancel.signal(), &CancelSignal::cancelled, wake.get(), &WakeSignal::fired);
    // A future that finishes before this still reports it to the watcher, from the event loop.
    watcher->setFuture(future);
    co_await qCoro(wake.get(), &WakeSignal::fired);
}

} // namespace tallowick

#include "OffThread.moc"
