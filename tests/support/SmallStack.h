#pragma once

#include <QThread>

#include <functional>
#include <memory>

namespace tallowick::test {

// Runs work to its end on a thread whose stack holds 256 KiB: code that recursed once per nesting
// level of a deep page would overflow it and crash the test.
inline void runOnSmallStack(const std::function<void()> &work)
{
    const std::unique_ptr<QThread> thread(QThread::create(work));
    thread->setStackSize(256 * 1024);
    thread->start();
    thread->wait();
}

} // namespace tallowick::test
