// What a large web page used as context costs the main loop: a link clip to a page of 9.5 MB of
// ordinary paragraphs, served over 127.0.0.1, or found in the page cache, made into the request's
// messages as the request runner makes them. stall_ms is the longest gap of the main loop (less
// the time it waited for a CPU), ready_ms the time from the start until the request could go
// out, context_chars the length of the context text sent. The test server answers from a thread
// of its own, as a real one would from elsewhere.
//   bench_pagecontext [--benchmark_filter=...]
#include "capture/PageCache.h"
#include "platform/HttpSession.h"
#include "request/RequestMessages.h"
#include "SingleRunBenchmarks.h"
#include "support/FakeHttpServerThread.h"
#include "support/LoopMonitor.h"
#include "support/SyncWait.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <benchmark/benchmark.h>

using namespace tallowick;

namespace {

constexpr qsizetype kPageBytes = 9500 * 1024;

QByteArray ordinaryPage()
{
    QByteArray page = "<html><head><title>A long article</title></head><body>\n";
    for (int i = 0; page.size() < kPageBytes; ++i) {
        page += "<p>Paragraph " + QByteArray::number(i)
            + " of the article goes on about the clipboard, the model and the answer, as articles do.</p>\n";
    }
    return page + "</body></html>\n";
}

ClipItem linkClip(const QString &address)
{
    ClipItem clip;
    clip.id = QUuid::createUuid();
    clip.type = ClipItem::ContentType::url;
    clip.content = address;
    return clip;
}

void buildWith(benchmark::State &state, const QString &address, const PageSources &sources)
{
    for (auto _ : state) {
        test::LoopMonitor monitor;
        QElapsedTimer clock;
        clock.start();
        const QList<ChatMessage> messages = test::syncWait(
            buildRequestMessages(QStringLiteral("Sum it up"), {linkClip(address)}, {}, sources, CancelToken()), 600000);
        state.counters["ready_ms"] = double(clock.elapsed());
        state.counters["stall_ms"] = double(monitor.longestGapMs());
        state.counters["context_chars"] = double(std::get<ChatPart::Text>(messages.last().parts.last().value).text.size());
    }
}

void downloadedPage(benchmark::State &state)
{
    const test::FakeHttpServerThread server([](test::FakeHttpServer &server) {
        server.route("GET", QStringLiteral("/article"),
                     test::ScriptedResponse{200, {{"Content-Type", "text/html"}}, ordinaryPage()});
    });
    QTemporaryDir folder;
    const auto cache = std::make_shared<PageCache>(folder.filePath(QStringLiteral("pages.sqlite")));
    HttpSession session;
    buildWith(state, server.url(QStringLiteral("/article")).toString(), pageSources(cache, &session, {}));
}

void cachedPage(benchmark::State &state)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("pages.sqlite"));
    const QString address = QStringLiteral("https://example.com/article");
    {
        sqlite3 *db = nullptr;
        sqlite3_open(QFile::encodeName(path).constData(), &db);
        sqlite3_exec(db, "CREATE TABLE pages (url TEXT, title TEXT, content TEXT)", nullptr, nullptr, nullptr);
        sqlite3_stmt *insert = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO pages VALUES (?, 'A long article', ?)", -1, &insert, nullptr);
        const QByteArray url = address.toUtf8();
        const QByteArray content = ordinaryPage();
        sqlite3_bind_text(insert, 1, url.constData(), int(url.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 2, content.constData(), int(content.size()), SQLITE_TRANSIENT);
        if (sqlite3_step(insert) != SQLITE_DONE)
            state.SkipWithError("the page could not be stored");
        sqlite3_finalize(insert);
        sqlite3_close(db);
    }
    const auto cache = std::make_shared<PageCache>(path);
    HttpSession session;
    buildWith(state, address, pageSources(cache, &session, {}));
}

} // namespace

int main(int argc, char **argv)
{
    return tallowick::bench::runEachOnce(argc, argv, {
        {"page context/9.5 MB page downloaded", downloadedPage},
        {"page context/9.5 MB page from the cache", cachedPage},
    });
}
