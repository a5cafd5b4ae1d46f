// The clipboard-history section of the tray menu, built into a menu for a full history (100 clips,
// 20 of them 1920×1080 PNG screenshots): with the thumbnails decoded beforehand, as when the history
// changed a while before the menu opens, and with none decoded yet.
#include "Screenshots.h"
#include "app/ClipHistoryMenu.h"

#include <QApplication>
#include <QMenu>
#include <QThreadPool>

#include <benchmark/benchmark.h>

using namespace tallowick;

namespace {

const QList<ClipItem> &clips()
{
    static const QList<ClipItem> list = bench::historyWithScreenshots(bench::screenshotPng, [](int i) {
        ClipItem clip = test::makeClip(i % 3 ? ClipItem::ContentType::text : ClipItem::ContentType::url);
        clip.content = QStringLiteral("Clip %1: the quick brown fox jumps over the lazy dog\n").arg(i).repeated(4);
        return clip;
    });
    return list;
}

void build(ClipThumbnails &thumbnails)
{
    QMenu menu;
    appendClipboardHistoryItems(&menu, &menu, clips(), thumbnails, [](const QUuid &) {});
    benchmark::DoNotOptimize(menu.actions().size());
}

void BM_ClipMenuWarmThumbnails(benchmark::State &state)
{
    ClipThumbnails thumbnails;
    thumbnails.prefetch(clips());
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::sendPostedEvents();
    for (auto _ : state)
        build(thumbnails);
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

BENCHMARK(BM_ClipMenuWarmThumbnails)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClipMenuColdThumbnails)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClipMenuPrefetch)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The data, fonts and style are made once, before any timing.
    clips();
    ClipThumbnails first;
    build(first);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
