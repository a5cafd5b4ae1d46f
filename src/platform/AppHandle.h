#pragma once

#include <QString>
#include <QtGlobal>

namespace tallowick {

// A running application, seen through its top-level window: enough to bring the same window back
// to the front later.
struct AppHandle {
    quint32 window = 0;     // the desktop's id of the top-level window
    QString className;      // the application's class name; empty when the window names none
    qint64 pid = 0;         // the owning process, 0 when the window does not say

    friend bool operator==(const AppHandle &, const AppHandle &) = default;
};

} // namespace tallowick
