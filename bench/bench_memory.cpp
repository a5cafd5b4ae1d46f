// How much memory large work takes and how much of it the process gives back: for a 50 MB deeply
// nested HTML clip and a 200 MB text clip, each made as the watcher makes it, and for a page of
// almost 10 MB used as a request's context (served over 127.0.0.1, the request's messages built
// as the application builds them). Each case runs in a child process of its own, with the heap
// set up as the application sets it up, which reports its resident memory when idle before the
// job, its peak during the job (VmHWM, started afresh at the idle point), and its resident memory
// 5 s after the job ended. The idle memory includes the input itself, which stands for what the
// clipboard owner or the server holds.
//   bench_memory              all three cases
//   bench_memory html [MB]    one case; the HTML of another size (a small one suits heaptrack)
//   bench_memory text|page
// A probe that prints its figures, not a Google Benchmark program: the job needs the event loop.
#include "capture/ClipTestSupport.h"
#include "capture/ClipboardStore.h"
#include "capture/PageCache.h"
#include "capture/PasteboardWatcher.h"
#include "capture/WebPageDownload.h"
#include "platform/HttpSession.h"
#include "platform/MemoryRelease.h"
#include "platform/PasteboardTypes.h"
#include "request/RequestMessages.h"
#include "support/FakeHttpServer.h"
#include "support/MemoryPasteboard.h"
#include "support/ProcessMemory.h"
#include "support/TestFolders.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <QCoroTask>

#include <cstdio>

using namespace tallowick;

namespace {

constexpr int kAfterMs = 5000;

void runLoop(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

double megabytes(qint64 kilobytes)
{
    return double(kilobytes) / 1024.0;
}

// Copies the item to a pasteboard that a started watcher listens to, and runs the loop until
// the watcher has recorded its clip.
void recordClip(test::MemoryPasteboard &pasteboard, ClipboardStore &store, const PasteboardItem &item)
{
    QEventLoop loop;
    const auto connection = QObject::connect(&store, &ClipboardStore::itemsChanged, &loop, &QEventLoop::quit);
    pasteboard.writeItems({item});
    loop.exec();
    QObject::disconnect(connection);
}

PasteboardItem htmlItem(const QByteArray &html)
{
    return {{{QString(uti::html), html}}};
}

PasteboardItem textItem(const QByteArray &text)
{
    return {{{QString(uti::plainText), text}}};
}

// What a job's result keeps by design, told in words and in kB.
struct Kept {
    QString what;
    qint64 kilobytes = 0;
};

// Reports the figures of a job that done runs until it has ended; "back" is when the process
// first held no more than its idle memory, what the result keeps, and 50 MB.
template <typename Job>
void measure(const char *name, Job done)
{
    // What the first job of any size sets up once (fonts, threads) belongs to the idle process.
    runLoop(1000);
    const qint64 idle = test::residentKilobytes();
    test::resetPeakMemory();
    QElapsedTimer timer;
    timer.start();
    const Kept kept = done();
    const qint64 jobMs = timer.elapsed();
    const qint64 peak = test::peakKilobytes();
    qint64 backAfterMs = -1;
    QElapsedTimer after;
    after.start();
    while (after.elapsed() < kAfterMs) {
        runLoop(50);
        if (backAfterMs < 0 && test::residentKilobytes() <= idle + kept.kilobytes + 50 * 1024)
            backAfterMs = after.elapsed();
    }
    const qint64 retained = test::residentKilobytes();
    std::printf("%-34s idle %7.1f MB, peak %7.1f MB (+%7.1f), 5 s after %7.1f MB (+%7.1f); job %5lld ms; "
                "back after %s; %s\n",
                name, megabytes(idle), megabytes(peak), megabytes(peak - idle), megabytes(retained),
                megabytes(retained - idle), static_cast<long long>(jobMs),
                backAfterMs < 0 ? "never" : qPrintable(QStringLiteral("%1 ms").arg(backAfterMs)), qPrintable(kept.what));
    std::fflush(stdout);
}

void clipCase(const char *name, const PasteboardItem &warmUp, const PasteboardItem &large)
{
    test::MemoryPasteboard pasteboard(true);
    ClipboardStore store;
    PasteboardWatcher watcher(pasteboard, store, PasteboardWatcher::SourceNameProvider());
    watcher.start();
    recordClip(pasteboard, store, warmUp);
    measure(name, [&] {
        recordClip(pasteboard, store, large);
        const qint64 kilobytes = store.items().constFirst().content.value_or(QString()).size() * 2 / 1024;
        return Kept{QStringLiteral("the history keeps the clip's text, %1 MB").arg(double(kilobytes) / 1024, 0, 'f', 1), kilobytes};
    });
}

void pageCase()
{
    test::FakeHttpServer server;
    test::ScriptedResponse page;
    page.headers = {{"Content-Type", "text/html; charset=utf-8"}};
    page.body = test::pageOfParagraphs(maxPageBodyBytes - 512 * 1024);
    server.route("GET", QStringLiteral("/page"), page);
    QTemporaryDir folder;
    const auto cache = std::make_shared<const PageCache>(folder.filePath(QStringLiteral("pages.sqlite")));
    HttpSession session;
    const auto build = [&](const QString &path) {
        ClipItem link;
        link.type = ClipItem::ContentType::url;
        link.content = server.url(path).toString();
        return QCoro::waitFor(buildRequestMessages(QStringLiteral("Summarise"), {link}, {},
                                                   pageSources(cache, &session, CancelToken()), CancelToken()));
    };
    build(QStringLiteral("/missing"));
    measure("a 9.5 MB page as context:", [&] {
        const QList<ChatMessage> messages = build(QStringLiteral("/page"));
        return Kept{QStringLiteral("%1 messages").arg(messages.size()), 0};
    });
}

void runCase(const QByteArray &name, qsizetype megabytes)
{
    if (name == "html") {
        const QByteArray label = QStringLiteral("a %1 MB nested HTML clip:").arg(megabytes).toUtf8();
        clipCase(label.constData(), htmlItem(test::nestedHtml(64 * 1024)), htmlItem(test::nestedHtml(megabytes * 1024 * 1024)));
    } else if (name == "text") {
        clipCase("a 200 MB text clip:", textItem(QByteArray(200 * 1024, 'w')), textItem(QByteArray(200 * 1024 * 1024, 'x')));
    } else if (name == "page") {
        pageCase();
    } else {
        qFatal("Unknown case %s", name.constData());
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc > 1) {
        // As the application starts.
        keepLargeBlocksMapped();
        QGuiApplication app(argc, argv);
        test::useCleanTestFolders();
        runCase(argv[1], argc > 2 ? QByteArray(argv[2]).toLongLong() : 50);
        return 0;
    }
    // Each case in a fresh process, so that no case starts from what another left behind.
    QCoreApplication app(argc, argv);
    for (const char *name : {"html", "text", "page"}) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(name)});
        if (!child.waitForFinished(-1) || child.exitCode() != 0)
            std::printf("%s: the case failed\n", name);
    }
    return 0;
}
