#pragma once

#include <QObject>

#include <memory>

namespace tallowick {

class CancelSignal : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void cancelled();
};

// A shared cancellation flag: copies see the same state; cancel() fires once.
class CancelToken {
public:
    CancelToken() : m_state(std::make_shared<State>()) {}

    void cancel() const
    {
        if (m_state->cancelled)
            return;
        m_state->cancelled = true;
        Q_EMIT m_state->signal.cancelled();
    }
    bool isCancelled() const { return m_state->cancelled; }
    // Emits cancelled() once, on the thread that calls cancel().
    const CancelSignal *signal() const { return &m_state->signal; }
    // Throws CancelledError when cancelled.
    void check() const;

private:
    struct State {
        bool cancelled = false;
        CancelSignal signal;
    };
    std::shared_ptr<State> m_state;
};

} // namespace tallowick
