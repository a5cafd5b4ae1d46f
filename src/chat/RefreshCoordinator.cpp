#include "chat/RefreshCoordinator.h"

#include <QCoroSignal>

namespace tallowick {

namespace {

struct LaterDeleter {
    void operator()(QObject *object) const { object->deleteLater(); }
};

} // namespace

LocalAuthStore::RefreshCoordinator &LocalAuthStore::RefreshCoordinator::shared()
{
    static RefreshCoordinator coordinator;
    return coordinator;
}

QCoro::Task<LocalAuthStore::TokenPair> LocalAuthStore::RefreshCoordinator::refresh(Operation operation,
                                                                                  CancelToken cancel)
{
    cancel.check();
    std::shared_ptr<Flight> flight = m_task;
    if (!flight) {
        flight = std::make_shared<Flight>();
        m_task = flight;
        // Runs on its own, so that no caller's cancellation reaches it.
        run(flight, std::move(operation), this);
    }
    co_await waitFor(flight, cancel);
    if (flight->error)
        std::rethrow_exception(flight->error);
    co_return *flight->pair;
}

QCoro::Task<> LocalAuthStore::RefreshCoordinator::run(std::shared_ptr<Flight> flight, Operation operation,
                                                      RefreshCoordinator *owner)
{
    try {
        flight->pair = co_await operation();
    } catch (...) {
        flight->error = std::current_exception();
    }
    flight->done = true;
    // Whoever comes after this point starts a refresh of their own.
    if (owner->m_task == flight)
        owner->m_task.reset();
    Q_EMIT flight->finished.fired();
}

QCoro::Task<> LocalAuthStore::RefreshCoordinator::waitFor(std::shared_ptr<Flight> flight, CancelToken cancel)
{
    if (flight->done)
        co_return;
    // The waiter resumes from an event delivered to `wake`, so it must not delete it there.
    const std::unique_ptr<RefreshSignal, LaterDeleter> wake(new RefreshSignal);
    QObject::connect(&flight->finished, &RefreshSignal::fired, wake.get(), &RefreshSignal::fired);
    QObject::connect(cancel.signal(), &CancelSignal::cancelled, wake.get(), &RefreshSignal::fired);
    co_await qCoro(wake.get(), &RefreshSignal::fired);
    if (!flight->done)
        throw CancelledError();
}

} // namespace tallowick
