// Linked into the targets whose code needs a GUI application: rich text, fonts and images.
#include <QGuiApplication>

#include <cstdlib>

namespace {

// Qt's warnings about odd input would drown the fuzzer's own output; fatal messages still abort.
void quietMessages(QtMsgType type, const QMessageLogContext &, const QString &)
{
    if (type == QtFatalMsg)
        std::abort();
}

} // namespace

// The offscreen platform needs no display; the application lives until the process ends.
extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    qInstallMessageHandler(quietMessages);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "fuzz";
    static char *argv[] = {name, nullptr};
    static QGuiApplication *application = new QGuiApplication(argc, argv);
    Q_UNUSED(application);
    return 0;
}
