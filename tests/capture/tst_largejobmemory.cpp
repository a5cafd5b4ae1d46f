// What large jobs cost in memory, measured in a child process of this program that does one job
// as the application does it and holds nothing else: a clip made as the watcher makes it, a page
// fetched as a request's context fetches it. The peak stays near what the job's result keeps, and
// what the work freed goes back to the system.
#include "capture/ClipTestSupport.h"
#include "capture/ClipboardStore.h"
#include "capture/PasteboardWatcher.h"
#include "capture/WebPageDownload.h"
#include "platform/HttpSession.h"
#include "platform/MemoryRelease.h"
#include "platform/PasteboardTypes.h"
#include "support/ChildProcess.h"
#include "support/FakeHttpServer.h"
#include "support/MemoryPasteboard.h"
#include "support/ProcessMemory.h"
#include "support/TestDeadline.h"
#include "support/TestFolders.h"

#include <QEventLoop>
#include <QGuiApplication>
#include <QTest>

#include <cstdio>
#include <functional>

using namespace tallowick;
using namespace tallowick::test;

namespace {

constexpr char kJobArgument[] = "--large-job";
constexpr qint64 kAllowanceKb = 50 * 1024;

void say(const char *name, qint64 kilobytes)
{
    std::printf("%s %lld\n", name, static_cast<long long>(kilobytes));
    std::fflush(stdout);
}

// Runs a small job (which sets up what any such job needs once), says how much the process holds
// idle, runs the large job and says how high it went.
void measure(const std::function<void()> &small, const std::function<void()> &large)
{
    small();
    say("idle", residentKilobytes());
    resetPeakMemory();
    large();
    say("peak", peakKilobytes());
}

PasteboardItem itemOfKind(const QByteArray &kind, qsizetype bytes)
{
    if (kind == "html")
        return {{{QString(uti::html), nestedHtml(bytes)}}};
    return {{{QString(uti::plainText), QByteArray(bytes, 't')}}};
}

// The copy's bytes count as idle memory: they belong to the program that copied them, and are
// dropped once the clip is made.
void makeClip(const QByteArray &kind, qsizetype bytes)
{
    MemoryPasteboard pasteboard(true);
    ClipboardStore store;
    PasteboardWatcher watcher(pasteboard, store, PasteboardWatcher::SourceNameProvider());
    watcher.start();
    const auto record = [&](const PasteboardItem &item) {
        QEventLoop loop;
        QObject::connect(&store, &ClipboardStore::itemsChanged, &loop, &QEventLoop::quit);
        pasteboard.writeItems({item});
        loop.exec();
        pasteboard.clear();
    };
    std::optional<PasteboardItem> large = itemOfKind(kind, bytes);
    measure([&] { record(itemOfKind(kind, 128 * 1024)); },
            [&] {
                record(*large);
                large.reset();
            });
}

// The page's bytes count as idle memory: they belong to the server.
void fetchPage(qsizetype bytes)
{
    FakeHttpServer server;
    ScriptedResponse page;
    page.headers = {{"Content-Type", "text/html; charset=utf-8"}};
    page.body = pageOfParagraphs(bytes);
    server.route("GET", QStringLiteral("/large"), page);
    page.body = pageOfParagraphs(64 * 1024);
    server.route("GET", QStringLiteral("/small"), page);
    HttpSession session;
    const auto fetch = [&](const QString &path) {
        if (!QCoro::waitFor(fetchPageText(&session, server.url(path), 100000)))
            qFatal("No text from %s", qPrintable(path));
    };
    measure([&] { fetch(QStringLiteral("/small")); }, [&] { fetch(QStringLiteral("/large")); });
}

// The child: sets the heap up and runs the job as the application does, then waits to be ended.
int runLargeJob(int argc, char **argv)
{
    keepLargeBlocksMapped();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    useCleanTestFolders();
    const QByteArray kind = argv[2];
    const qsizetype bytes = QByteArray(argv[3]).toLongLong();
    if (kind == "page")
        fetchPage(bytes);
    else
        makeClip(kind, bytes);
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

class TestLargeJobMemory : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void largeJobsTakeAndKeepOnlyWhatTheyNeed_data()
    {
        QTest::addColumn<QByteArray>("kind");
        QTest::addColumn<qsizetype>("bytes");
        // What the result keeps: the text of nested HTML is small, a page's readable text is cut
        // to 100,000 characters; a plain text is kept whole, two bytes a character. Its peak is
        // checked: nothing but the clip's own copy of the text is large.
        QTest::addColumn<qint64>("keptKb");
        QTest::addColumn<bool>("checkPeak");
        constexpr qsizetype kMegabyte = 1024 * 1024;
        QTest::newRow("deeply nested HTML clip") << QByteArray("html") << 10 * kMegabyte << qint64(0) << false;
        QTest::newRow("plain text clip") << QByteArray("text") << 40 * kMegabyte << qint64(2 * 40 * 1024) << true;
        QTest::newRow("page of paragraphs") << QByteArray("page") << maxPageBodyBytes - kMegabyte / 2 << qint64(0) << false;
    }

    void largeJobsTakeAndKeepOnlyWhatTheyNeed()
    {
#if defined(__SANITIZE_ADDRESS__)
        QSKIP("AddressSanitizer holds freed memory in its quarantine");
#endif
        QFETCH(QByteArray, kind);
        QFETCH(qsizetype, bytes);
        QFETCH(qint64, keptKb);
        QFETCH(bool, checkPeak);
        ChildProcess child;
        QVERIFY(child.start(QCoreApplication::applicationFilePath(),
                            {QString::fromLatin1(kJobArgument), QString::fromLatin1(kind), QString::number(bytes)}));
        const auto idle = figure(child, "idle", testDeadlineMs());
        QVERIFY(idle);
        const auto peak = figure(child, "peak", testDeadlineMs(120000));
        QVERIFY(peak);
        if (checkPeak)
            QCOMPARE_LE(*peak - *idle, keptKb + kAllowanceKb);
        QTRY_VERIFY2(residentKilobytes(child.pid()) <= *idle + keptKb + kAllowanceKb,
                     qPrintable(QStringLiteral("idle %1 MB, now %2 MB, the result keeps %3 MB")
                                    .arg(*idle / 1024)
                                    .arg(residentKilobytes(child.pid()) / 1024)
                                    .arg(keptKb / 1024)));
    }
};

int main(int argc, char **argv)
{
    if (argc > 3 && qstrcmp(argv[1], kJobArgument) == 0)
        return runLargeJob(argc, argv);
    QCoreApplication app(argc, argv);
    TestLargeJobMemory test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_largejobmemory.moc"
