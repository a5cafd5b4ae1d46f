#pragma once

#include "support/TestDeadline.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>

#include <QCoroTask>

#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>

namespace tallowick::test {

class SyncWaitTimeout : public std::runtime_error {
public:
    SyncWaitTimeout() : std::runtime_error("syncWait: the task did not finish in time") {}
};

// Runs the event loop until done() or the deadline, and says whether done() came true. It sleeps
// while no event comes, rather than spin: a spinning test thread takes a CPU from the very
// workers it waits for, and counts as the loop's own time. A timer wakes it to look at the
// deadline and at a done() that no event reports.
template <typename Done>
bool runEventsUntil(Done done, QDeadlineTimer deadline)
{
    QTimer wake;
    wake.start(20);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    return done();
}

namespace detail {
template <typename T>
struct WaitState {
    bool done = false;
    std::exception_ptr error;
    std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value{};
};

template <typename T>
QCoro::Task<> drive(QCoro::Task<T> task, std::shared_ptr<WaitState<T>> state)
{
    try {
        if constexpr (std::is_void_v<T>)
            co_await std::move(task);
        else
            state->value.emplace(co_await std::move(task));
    } catch (...) {
        state->error = std::current_exception();
    }
    state->done = true;
}
} // namespace detail

// Runs the event loop until the task ends; returns its value or rethrows its exception.
// Unlike QCoro::waitFor it does not hang when the task throws.
template <typename T>
T syncWait(QCoro::Task<T> task, int timeoutMs = testDeadlineMs())
{
    auto state = std::make_shared<detail::WaitState<T>>();
    auto driver = detail::drive<T>(std::move(task), state);
    if (!runEventsUntil([&state] { return state->done; }, QDeadlineTimer(timeoutMs)))
        throw SyncWaitTimeout();
    if (state->error)
        std::rethrow_exception(state->error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*state->value);
}

// The error a task ended with, or nothing when it succeeded. Errors of other types escape and
// fail the test.
template <typename Error, typename T>
std::optional<Error> failureOf(QCoro::Task<T> task)
{
    try {
        syncWait(std::move(task));
    } catch (const Error &error) {
        return error;
    }
    return std::nullopt;
}

} // namespace tallowick::test
