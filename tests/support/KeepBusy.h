#pragma once

#include <QElapsedTimer>
#include <QtGlobal>

namespace tallowick::test {

// Works on this thread for ms without turning its event loop, as a main thread busy with a large
// job does. A load, never a measure: the time it takes is not what a test asserts.
inline void keepBusy(int ms)
{
    QElapsedTimer busy;
    busy.start();
    volatile quint64 work = 0;
    while (busy.elapsed() < ms)
        work = work + 1;
}

} // namespace tallowick::test
