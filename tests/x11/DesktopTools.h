#pragma once

#include "platform/x11/WindowFocus.h"
#include "support/TestDeadline.h"

#include <QByteArray>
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

// One target of the clipboard as another program reads it (xclip); empty when it cannot be had.
// The event loop runs meanwhile, so that this process serves the clipboard when it owns it.
inline QByteArray clipboardTarget(const QString &target)
{
    QProcess reader;
    reader.start(QStringLiteral("xclip"), {QStringLiteral("-o"), QStringLiteral("-selection"),
                                           QStringLiteral("clipboard"), QStringLiteral("-t"), target});
    if (!QTest::qWaitFor([&] { return reader.state() == QProcess::NotRunning; }, testDeadlineMs()))
        reader.kill();
    reader.waitForFinished();
    return reader.exitCode() == 0 ? reader.readAllStandardOutput() : QByteArray();
}

} // namespace tallowick::test
