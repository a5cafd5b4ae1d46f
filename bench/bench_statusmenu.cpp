// Rebuilding the whole tray menu, as on every opening: a full history (100 clips, 20 of them
// 1920×1080 PNG screenshots whose thumbnails were decoded when they arrived) and 20 saved prompts;
// then the same with the large history's long texts (LargeHistory.h) among the clips.
#include "LargeHistory.h"
#include "Screenshots.h"
#include "app/StatusMenuFixture.h"
#include "panel/SavedPromptsStore.h"

#include <QThreadPool>

#include <optional>

#include <benchmark/benchmark.h>

using namespace tallowick;

namespace {

constexpr int kSavedPrompts = 20;

enum class History { small, large };

void fillHistory(test::Fixture &fixture, History size)
{
    const QList<ClipItem> small = bench::historyWithScreenshots(bench::screenshotPng, [](int i) {
        return test::textClip(QStringLiteral("Clip %1: the quick brown fox jumps over the lazy dog\n").arg(i).repeated(4));
    });
    const QList<ClipItem> history = size == History::small ? small : bench::withLongTexts(small);
    fixture.store.clear();
    // Oldest first, so that the store holds them in this order.
    for (auto clip = history.crbegin(); clip != history.crend(); ++clip)
        fixture.store.add(*clip);
    // The thumbnails are decoded on worker threads when the history changes, long before an opening.
    QCoreApplication::sendPostedEvents();
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::sendPostedEvents();
}

void fillSavedPrompts()
{
    SavedPromptsStore saved;
    for (int i = 0; i < kSavedPrompts; ++i)
        saved.add(QStringLiteral("Saved prompt %1: rewrite this paragraph in a friendlier tone, keep it short").arg(i));
}

// Made once: google benchmark calls a benchmark function several times to size its runs.
test::Fixture *fixture = nullptr;

void BM_StatusMenuRebuild(benchmark::State &state, History history)
{
    // Filled once per history: google benchmark runs this function several times to size its runs.
    static std::optional<History> filled;
    if (filled != history) {
        fillHistory(*fixture, history);
        filled = history;
    }
    for (auto _ : state) {
        fixture->controller.rebuildMenu();
        // The previous build goes when control is back in the event loop; that is part of the cost.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

} // namespace

BENCHMARK_CAPTURE(BM_StatusMenuRebuild, small, History::small)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StatusMenuRebuild, large, History::large)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    test::useCleanTrayState();
    test::Fixture made;
    fillSavedPrompts();
    fixture = &made;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
