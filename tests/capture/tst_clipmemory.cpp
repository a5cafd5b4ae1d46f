// What large clips cost in memory, measured in a child process of this program that makes the
// clip as the watcher makes it and holds nothing else: the peak stays near what the clip keeps,
// and what the work freed goes back to the system.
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

constexpr char kMakeClipArgument[] = "--make-large-clip";
constexpr qint64 kAllowanceKb = 50 * 1024;

PasteboardItem itemOfKind(const QByteArray &kind, qsizetype bytes)
{
    if (kind == "html")
        return {{{QString(uti::html), nestedHtml(bytes)}}};
    return {{{QString(uti::plainText), QByteArray(bytes, 't')}}};
}

void record(MemoryPasteboard &pasteboard, ClipboardStore &store, const PasteboardItem &item)
{
    QEventLoop loop;
    QObject::connect(&store, &ClipboardStore::itemsChanged, &loop, &QEventLoop::quit);
    pasteboard.writeItems({item});
    loop.exec();
}

// The child: after a small clip of the kind (which sets up what any clip needs once) it says how
// much it holds idle, the copy's bytes included; then it makes the large clip, drops the copy
// (its bytes belong to the program that copied them) and says how high it went. It waits to be
// ended.
int makeLargeClip(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    useCleanTestFolders();
    const QByteArray kind = argv[2];
    const qsizetype bytes = QByteArray(argv[3]).toLongLong();
    MemoryPasteboard pasteboard(true);
    ClipboardStore store;
    PasteboardWatcher watcher(pasteboard, store, PasteboardWatcher::SourceNameProvider());
    watcher.start();
    record(pasteboard, store, itemOfKind(kind, 128 * 1024));
    std::optional<PasteboardItem> large = itemOfKind(kind, bytes);
    std::printf("idle %lld\n", static_cast<long long>(residentKilobytes()));
    std::fflush(stdout);
    resetPeakMemory();
    record(pasteboard, store, *large);
    large.reset();
    pasteboard.clear();
    std::printf("peak %lld\n", static_cast<long long>(peakKilobytes()));
    std::fflush(stdout);
    return app.exec();
}

std::optional<qint64> figure(ChildProcess &child, const QByteArray &name, int timeoutMs)
{
    const auto line = child.readLine(timeoutMs);
    if (!line || !line->startsWith(name + ' '))
        return std::nullopt;
    return line->mid(name.size() + 1).toLongLong();
}

} // namespace

class TestClipMemory : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void largeClipsTakeAndKeepOnlyWhatTheyNeed_data()
    {
        QTest::addColumn<QByteArray>("kind");
        QTest::addColumn<qsizetype>("bytes");
        // What the clip itself keeps: the text of nested HTML is small; a plain text is kept
        // whole, two bytes a character.
        QTest::addColumn<qint64>("keptKb");
        constexpr qsizetype kMegabyte = 1024 * 1024;
        QTest::newRow("deeply nested HTML") << QByteArray("html") << 10 * kMegabyte << qint64(0);
        QTest::newRow("plain text") << QByteArray("text") << 40 * kMegabyte << qint64(2 * 40 * 1024);
    }

    void largeClipsTakeAndKeepOnlyWhatTheyNeed()
    {
#if defined(__SANITIZE_ADDRESS__)
        QSKIP("AddressSanitizer holds freed memory in its quarantine");
#endif
        QFETCH(QByteArray, kind);
        QFETCH(qsizetype, bytes);
        QFETCH(qint64, keptKb);
        ChildProcess child;
        QVERIFY(child.start(QCoreApplication::applicationFilePath(),
                            {QString::fromLatin1(kMakeClipArgument), QString::fromLatin1(kind), QString::number(bytes)}));
        const auto idle = figure(child, "idle", testDeadlineMs());
        QVERIFY(idle);
        const auto peak = figure(child, "peak", testDeadlineMs(120000));
        QVERIFY(peak);
        if (keptKb > 0) {
            // The text is decoded once: the clip's own copy is the only large one.
            QCOMPARE_LE(*peak - *idle, keptKb + kAllowanceKb);
        }
        QTRY_VERIFY2(residentKilobytes(child.pid()) <= *idle + keptKb + kAllowanceKb,
                     qPrintable(QStringLiteral("idle %1 MB, now %2 MB, the clip keeps %3 MB")
                                    .arg(*idle / 1024)
                                    .arg(residentKilobytes(child.pid()) / 1024)
                                    .arg(keptKb / 1024)));
    }
};

int main(int argc, char **argv)
{
    if (argc > 3 && qstrcmp(argv[1], kMakeClipArgument) == 0)
        return makeLargeClip(argc, argv);
    QCoreApplication app(argc, argv);
    TestClipMemory test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_clipmemory.moc"
