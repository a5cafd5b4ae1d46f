#pragma once

#include "platform/DataFiles.h"

#include <QObject>
#include <QPointer>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace tallowick {

// Writes one file's new contents on a thread of its own, so that the main loop never waits for
// the disk. Saves run in the order they were asked for, and of those still waiting only the newest
// runs: each holds the whole state, so it stands for the ones before it. A save starts as soon as
// the one before it has finished.
class SaveQueue {
public:
    // Runs on the queue's thread; owns all it uses.
    using Save = std::function<FileResult()>;
    // Runs on the context's thread with the outcome of each save that ran.
    using Written = std::function<void(const FileResult &)>;

    // written, when given, runs after each save; the context's owner ends the queue before the
    // context goes.
    explicit SaveQueue(QObject *context = nullptr, Written written = {});
    // Writes what is still waiting before it ends.
    ~SaveQueue();
    SaveQueue(const SaveQueue &) = delete;
    SaveQueue &operator=(const SaveQueue &) = delete;

    // Queues a save; it replaces one still waiting.
    void post(Save save);
    // Returns once every save posted so far has been written: before quitting, and for readers of
    // the file that need it now.
    void flush();

private:
    void run();

    QPointer<QObject> m_context;
    Written m_written;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::optional<Save> m_next;
    quint64 m_posted = 0;
    quint64 m_done = 0;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace tallowick
