#pragma once

#include "platform/CancelFlag.h"
#include "platform/CancelToken.h"
#include "platform/Errors.h"

#include <QFuture>
#include <QPromise>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoroTask>

#include <type_traits>
#include <utility>

namespace tallowick {

// Resumes once future has finished or cancel has fired, whichever comes first; the event loop of
// the calling thread runs meanwhile.
QCoro::Task<> finishedOrCancelled(QFuture<void> future, CancelToken cancel);

// Runs work(flag) on a thread of the global pool and returns its result to the calling thread.
// When cancel fires first the wait ends at once with CancelledError; flag then tells the work to
// stop at its next check, and whatever it still returns is dropped. The work must own all it
// uses (values, never references or pointers to objects of the calling thread), since it may
// outlive the caller.
template <typename Work>
auto runOffThread(Work work, CancelToken cancel) -> QCoro::Task<std::invoke_result_t<const Work &, const CancelFlag &>>
{
    cancel.check();
    const CancelFlag flag;
    auto future = QtConcurrent::run([work = std::move(work), flag] { return work(flag); });
    const QFuture<void> done(future);
    co_await finishedOrCancelled(done, cancel);
    if (cancel.isCancelled()) {
        flag.cancel();
        throw CancelledError();
    }
    co_return future.result();
}

// Runs steps one at a time in the order they ask for their turn. A step holds its Turn for as long
// as it runs and awaits turn.earlier before it starts; the turn ends when its Turn goes, since a
// promise that is destroyed reports itself finished.
class Turns {
public:
    struct Turn {
        QPromise<void> promise;
        QFuture<void> earlier;
    };
    Turn next()
    {
        Turn turn;
        turn.promise.start();
        turn.earlier = std::exchange(m_last, turn.promise.future());
        return turn;
    }

private:
    QFuture<void> m_last;
};

} // namespace tallowick
