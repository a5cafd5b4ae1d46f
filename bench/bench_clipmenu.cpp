// The clipboard-history section of the tray menu, built into a menu for a full history (100 clips,
// 20 of them 1920×1080 PNG screenshots): with the thumbnails decoded beforehand, as when the history
// changed a while before the menu opens, and with none decoded yet; the first also over the large
// history (LargeHistory.h).
#include "LargeHistory.h"
#include "Screenshots.h"
#include "app/ClipHistoryMenu.h"

#include <QApplication>
#include <QMenu>
#include <QThreadPool>

#include <benchmark/benchmark.h>

using namespace tallowick;

namespace {

enum class History { small, large };

const QList<ClipItem> &clips(History history = History::small)
{
    static const QList<ClipItem> small = bench::historyWithScreenshots(bench::screenshotPng, [](int i) {
        ClipItem clip = test::makeClip(i % 3 ? ClipItem::ContentType::text : ClipItem::ContentType::url);
        clip.content = QStringLiteral("Clip %1: the quick brown fox jumps over the lazy dog\n").arg(i).repeated(4);
        return clip;
    });
    static const QList<ClipItem> large = bench::withLongTexts(small);
    return history == History::small ? small : large;
}

void build(ClipThumbnails &thumbnails, History history = History::small)
{
    QMenu menu;
    appendClipboardHistoryItems(&menu, &menu, clips(history), thumbnails, [](const QUuid &) {});
    benchmark::DoNotOptimize(menu.actions().size());
}

void BM_ClipMenuWarmThumbnails(benchmark::State &state, History history)
{
    ClipThumbnails thumbnails;
    thumbnails.prefetch(clips(history));
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::sendPostedEvents();
    for (auto _ : state)
        build(thumbnails, history);
}

void BM_ClipMenuColdThumbnails(benchmark::State &state)
{
    for (auto _ : state) {
        ClipThumbnails thumbnails;
        build(thumbnails);
    }
}

// From a change of the history until every thumbnail is decoded on the worker threads.
void BM_ClipMenuPrefetch(benchmark::State &state)
{
    for (auto _ : state) {
        ClipThumbnails thumbnails;
        thumbnails.prefetch(clips());
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::sendPostedEvents();
    }
}

} // namespace

BENCHMARK_CAPTURE(BM_ClipMenuWarmThumbnails, small, History::small)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ClipMenuWarmThumbnails, large, History::large)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClipMenuColdThumbnails)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClipMenuPrefetch)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The data, fonts and style are made once, before any timing.
    clips(History::large);
    ClipThumbnails first;
    build(first);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
