#pragma once

#include <atomic>
#include <memory>

namespace tallowick {

// A cancellation flag that any thread may set and read; copies see the same state. Work on a
// worker thread checks it where it loops, since a CancelToken belongs to the GUI thread.
class CancelFlag {
public:
    CancelFlag() : m_cancelled(std::make_shared<std::atomic_bool>(false)) {}

    void cancel() const { m_cancelled->store(true, std::memory_order_relaxed); }
    bool isCancelled() const { return m_cancelled->load(std::memory_order_relaxed); }
    // Throws CancelledError when cancelled.
    void check() const;

private:
    std::shared_ptr<std::atomic_bool> m_cancelled;
};

} // namespace tallowick
