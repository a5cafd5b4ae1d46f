// Rebuilding the whole tray menu, as on every opening: a full history (100 clips, 20 of them
// 1920×1080 PNG screenshots whose thumbnails were decoded when they arrived) and 20 saved prompts.
#include "Screenshots.h"
#include "app/StatusMenuFixture.h"
#include "panel/SavedPromptsStore.h"

#include <QThreadPool>

#include <benchmark/benchmark.h>

using namespace tallowick;

namespace {

constexpr int kSavedPrompts = 20;

void fill(test::Fixture &fixture)
{
    const QList<ClipItem> history = bench::historyWithScreenshots(bench::screenshotPng, [](int i) {
        return test::textClip(QStringLiteral("Clip %1: the quick brown fox jumps over the lazy dog\n").arg(i).repeated(4));
    });
    // Oldest first, so that the store holds them in this order.
    for (auto clip = history.crbegin(); clip != history.crend(); ++clip)
        fixture.store.add(*clip);
    SavedPromptsStore saved;
    for (int i = 0; i < kSavedPrompts; ++i)
        saved.add(QStringLiteral("Saved prompt %1: rewrite this paragraph in a friendlier tone, keep it short").arg(i));
    // The thumbnails are decoded on worker threads when the history changes, long before an opening.
    QCoreApplication::sendPostedEvents();
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::sendPostedEvents();
}

// Made once: google benchmark calls a benchmark function several times to size its runs.
test::Fixture *fixture = nullptr;

void BM_StatusMenuRebuild(benchmark::State &state)
{
    for (auto _ : state) {
        fixture->controller.rebuildMenu();
        // The previous build goes when control is back in the event loop; that is part of the cost.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

} // namespace

BENCHMARK(BM_StatusMenuRebuild)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    test::useCleanTrayState();
    test::Fixture made;
    fill(made);
    fixture = &made;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
