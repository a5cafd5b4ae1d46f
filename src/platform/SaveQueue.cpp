/*
 * Runs posted saves one at a time on a worker thread that sleeps on m_changed until a save waits
 * or the queue stops. post overwrites the waiting save and counts the post. The worker takes the
 * waiting save, runs it without the lock and queues written onto the context's thread. It then
 * records how many posts that save covered. flush waits for that record to reach the count seen
 * when flush was called.
 */
#include "platform/SaveQueue.h"

#include <QMetaObject>

namespace tallowick {

SaveQueue::SaveQueue(QObject *context, Written written)
    : m_context(context), m_written(std::move(written)), m_thread([this] { run(); })
{
}

SaveQueue::~SaveQueue()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

void SaveQueue::post(Save save)
{
    {
        const std::lock_guard lock(m_mutex);
        m_next = std::move(save);
        ++m_posted;
    }
    m_changed.notify_all();
}

void SaveQueue::flush()
{
    std::unique_lock lock(m_mutex);
    const quint64 posted = m_posted;
    m_changed.wait(lock, [&] { return m_done >= posted; });
}

void SaveQueue::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [&] { return m_next || m_stopping; });
        // A stop with a save still waiting runs that save first; the thread ends only once nothing
        // waits.
        if (!m_next)
            return;
        const Save save = *std::exchange(m_next, std::nullopt);
        // Read together with taking the save, so m_done covers every post the save replaced: posts
        // 1 to 3 collapsed into one save mark 3 as done.
        const quint64 posted = m_posted;
        lock.unlock();
        const FileResult result = save();
        if (m_written && m_context)
            QMetaObject::invokeMethod(m_context.data(), [written = m_written, result] { written(result); },
                                      Qt::QueuedConnection);
        lock.lock();
        m_done = posted;
        m_changed.notify_all();
    }
}

} // namespace tallowick
