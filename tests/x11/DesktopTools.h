#pragma once

#include "platform/x11/WindowFocus.h"

#include <QProcess>
#include <QStringList>

namespace tallowick::test {

// The window that has the keyboard now, 0 when none.
inline quint32 activeWindow()
{
    const auto app = WindowFocus().frontmostApplication();
    return app ? app->window : 0;
}

// Keys and clicks as the user makes them, through the X server.
inline bool xdotool(const QStringList &arguments)
{
    return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
}

} // namespace tallowick::test
