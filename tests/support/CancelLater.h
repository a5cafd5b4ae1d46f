#pragma once

#include "platform/CancelToken.h"
#include "support/OwnTime.h"

#include <QTimer>

#include <memory>

namespace tallowick::test {

// Cancels a token after a delay, from the event loop, and tells how long ago that was in the
// program's own time (OwnClock).
class CancelLater {
public:
    CancelLater(CancelToken token, int delayMs)
    {
        QTimer::singleShot(delayMs, &m_context, [token, clock = m_clock] {
            clock->start();
            token.cancel();
        });
    }

    bool hasCancelled() const { return m_clock->isValid(); }
    qint64 msSinceCancel() const { return m_clock->elapsedMs(); }

private:
    QObject m_context;
    std::shared_ptr<OwnClock> m_clock = std::make_shared<OwnClock>();
};

} // namespace tallowick::test
