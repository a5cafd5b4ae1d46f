// Memory that large clips take is given back once their clips are made: measured in a child
// process of this program, which makes the clip as the watcher makes it and holds nothing else.
#include "capture/ClipTestSupport.h"
#include "capture/ClipboardStore.h"
#include "capture/PasteboardWatcher.h"
#include "platform/PasteboardTypes.h"
#include "support/ChildProcess.h"
#include "support/MemoryPasteboard.h"
#include "support/ProcessMemory.h"
#include "support/TestDeadline.h"
#include "support/TestFolders.h"

#include <QEventLoop>
#include <QGuiApplication>
#include <QTest>

#include <cstdio>

using namespace tallowick;
using namespace tallowick::test;

namespace {

constexpr char kMakeClipArgument[] = "--make-large-html-clip";
constexpr qsizetype kLargeHtmlBytes = 10 * 1024 * 1024;
constexpr qint64 kAllowedAboveIdleKb = 50 * 1024;

void recordHtmlClip(MemoryPasteboard &pasteboard, ClipboardStore &store, qsizetype bytes)
{
    QEventLoop loop;
    QObject::connect(&store, &ClipboardStore::itemsChanged, &loop, &QEventLoop::quit);
    pasteboard.writeItems({PasteboardItem{{{QString(uti::html), nestedHtml(bytes)}}}});
    loop.exec();
    // The copy's bytes belong to the program that copied them, not to this one.
    pasteboard.clear();
}

// The child: after a small clip (which sets up what any clip needs once) it says how much it holds
// idle, then makes a large clip and says so, and waits to be ended.
int makeLargeClip(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    useCleanTestFolders();
    MemoryPasteboard pasteboard(true);
    ClipboardStore store;
    PasteboardWatcher watcher(pasteboard, store, PasteboardWatcher::SourceNameProvider());
    watcher.start();
    recordHtmlClip(pasteboard, store, 64 * 1024);
    std::printf("idle %lld\n", static_cast<long long>(residentKilobytes()));
    std::fflush(stdout);
    recordHtmlClip(pasteboard, store, kLargeHtmlBytes);
    std::printf("recorded\n");
    std::fflush(stdout);
    return app.exec();
}

} // namespace

class TestClipMemory : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void largeNestedHtmlClipGivesItsMemoryBack()
    {
#if defined(__SANITIZE_ADDRESS__)
        QSKIP("AddressSanitizer holds freed memory in its quarantine");
#endif
        ChildProcess child;
        QVERIFY(child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kMakeClipArgument)}));
        const auto idle = child.readLine(testDeadlineMs());
        QVERIFY(idle && idle->startsWith("idle "));
        const qint64 idleKb = idle->mid(5).toLongLong();
        const auto recorded = child.readLine(testDeadlineMs(120000));
        QCOMPARE(recorded.value_or("nothing"), QByteArray("recorded"));
        QTRY_VERIFY2(residentKilobytes(child.pid()) <= idleKb + kAllowedAboveIdleKb,
                     qPrintable(QStringLiteral("idle %1 MB, now %2 MB")
                                    .arg(idleKb / 1024)
                                    .arg(residentKilobytes(child.pid()) / 1024)));
    }
};

int main(int argc, char **argv)
{
    if (argc > 1 && qstrcmp(argv[1], kMakeClipArgument) == 0)
        return makeLargeClip(argc, argv);
    QCoreApplication app(argc, argv);
    TestClipMemory test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_clipmemory.moc"
