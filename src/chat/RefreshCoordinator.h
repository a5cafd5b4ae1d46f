#pragma once

#include "chat/LocalAuthStore.h"

#include <QObject>

#include <exception>
#include <memory>

namespace tallowick {

// Fires once: when a refresh ends, or, for one waiter, when it stops waiting.
class RefreshSignal : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void fired();
};

// Lets one token refresh run at a time: a caller that finds one running shares its outcome, and
// the operation it brought is not run.
class LocalAuthStore::RefreshCoordinator {
public:
    using Operation = std::function<QCoro::Task<TokenPair>()>;

    static RefreshCoordinator &shared();

    // A cancelled caller stops waiting with CancelledError; the refresh itself goes on.
    QCoro::Task<TokenPair> refresh(Operation operation, CancelToken cancel = {});
    bool isRefreshing() const { return m_task != nullptr; }

private:
    struct Flight {
        RefreshSignal finished;
        bool done = false;
        std::optional<TokenPair> pair;
        std::exception_ptr error;
    };

    static QCoro::Task<> run(std::shared_ptr<Flight> flight, Operation operation, RefreshCoordinator *owner);
    static QCoro::Task<> waitFor(std::shared_ptr<Flight> flight, CancelToken cancel);

    std::shared_ptr<Flight> m_task;
};

} // namespace tallowick
