// A window for the paste tests: logs each key event it receives on stdout and, on Ctrl+V, the
// text it reads from CLIPBOARD. Lines:
//   window <id>                       once the window is shown
//   press|release <key> <modifiers> <X server time> <steady-clock ns>
//   paste <clipboard text>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QPainter>
#include <QRasterWindow>
#include <QStringList>

#include <chrono>
#include <cstdio>

namespace {

void emitLine(const QString &line)
{
    std::printf("%s\n", line.toUtf8().constData());
    // When stdout is not a terminal it is fully buffered, so without this flush a reader would see
    // lines only once the buffer filled.
    std::fflush(stdout);
}

QString modifierNames(Qt::KeyboardModifiers modifiers)
{
    QStringList names;
    if (modifiers & Qt::ShiftModifier)
        names << QStringLiteral("Shift");
    if (modifiers & Qt::ControlModifier)
        names << QStringLiteral("Ctrl");
    if (modifiers & Qt::AltModifier)
        names << QStringLiteral("Alt");
    if (modifiers & Qt::MetaModifier)
        names << QStringLiteral("Meta");
    // With no modifiers this gives a single dash, so every log line keeps the same number of
    // space-separated fields. Ctrl together with Shift gives Shift+Ctrl.
    return names.isEmpty() ? QStringLiteral("-") : names.join(QLatin1Char('+'));
}

class KeyTarget : public QRasterWindow {
protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(QRect(QPoint(), size()), Qt::white); }
    void keyPressEvent(QKeyEvent *event) override
    {
        log(QStringLiteral("press"), event);
        // Only Ctrl on its own counts, so Ctrl+Shift+V logs the press but no paste line.
        if (event->key() == Qt::Key_V && event->modifiers() == Qt::ControlModifier)
            emitLine(QStringLiteral("paste ") + QGuiApplication::clipboard()->text());
    }
    void keyReleaseEvent(QKeyEvent *event) override { log(QStringLiteral("release"), event); }

private:
    static void log(const QString &kind, const QKeyEvent *event)
    {
        const auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(
            std::chrono::steady_clock::now().time_since_epoch());
        // The fields are the kind, the key in portable text, the modifiers, the event's own
        // timestamp and the steady-clock nanoseconds at the moment of logging.
        emitLine(QStringList{kind, QKeySequence(event->key()).toString(QKeySequence::PortableText),
                             modifierNames(event->modifiers()), QString::number(event->timestamp()),
                             QString::number(now.count())}
                     .join(QLatin1Char(' ')));
    }
};

} // namespace

int main(int argc, char **argv)
{
    // This is set before QGuiApplication is made, because that reads it to choose its platform
    // plugin. The window is then an X client whatever the environment names.
    qputenv("QT_QPA_PLATFORM", "xcb");
    QCoreApplication::setApplicationName(QStringLiteral("KeyTarget"));
    QGuiApplication app(argc, argv);
    KeyTarget window;
    window.resize(320, 200);
    window.show();
    // winId is the native X window id, printed in decimal.
    emitLine(QStringLiteral("window ") + QString::number(window.winId()));
    return app.exec();
}
