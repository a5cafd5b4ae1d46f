// The clipboard history's cost: adding a clip (which rewrites "items.json") and loading it, for a
// full history of 100 text clips and of 100 screenshots. Each add reports the size of
// "items.json" and the process's peak memory; run one benchmark per process for a peak of its
// own (--benchmark_filter). Runs in a temporary data folder.
#include "Screenshots.h"
#include "capture/ClipFiles.h"
#include "capture/ClipboardStore.h"
#include "platform/DataFiles.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sys/resource.h>

using namespace tallowick;
using tallowick::bench::screenshotTiff;

namespace {

constexpr int kHistory = 100;

// A text clip as a copy from a web page leaves it: about 600 characters with an HTML flavour.
ClipItem textClip(int n)
{
    const QString text = QStringLiteral("Clip %1: ").arg(n)
        + QStringLiteral("The quick brown fox jumps over the lazy dog; Grüße, café, naïve. ").repeated(9);
    const QByteArray html = "<meta charset=\"utf-8\"><p style=\"margin:0\"><span>" + text.toUtf8() + "</span></p>";
    ClipItem clip;
    clip.id = QUuid::createUuid();
    clip.type = ClipItem::ContentType::text;
    clip.content = text;
    clip.sourceApp = QStringLiteral("Browser");
    clip.flavors = {{QStringLiteral("public.html"), html, html.size()},
                    {QStringLiteral("public.utf8-plain-text"), text.toUtf8(), text.toUtf8().size()}};
    return clip;
}

void writeOrDie(const QString &path, const QByteArray &contents)
{
    if (const FileResult written = writeFileAtomically(path, contents); !written)
        qFatal("%s", qPrintable(written.reason()));
}

// An image clip as the watcher makes it from a screenshot: the TIFF bytes as its image data and
// as a flavour, which is too large to keep inline and goes to a file in the clips folder.
ClipItem imageClip(int n)
{
    const QByteArray tiff = screenshotTiff(n);
    makePrivateFolder(clipsFolder());
    const QString path = clipsFolder() + QLatin1Char('/') + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()
        + QStringLiteral(".tiff");
    writeOrDie(path, tiff);
    ClipItem clip;
    clip.id = QUuid::createUuid();
    clip.type = ClipItem::ContentType::image;
    clip.imageData = tiff;
    clip.sourceApp = QStringLiteral("Screenshot");
    clip.flavors = {{QStringLiteral("public.tiff"), QUrl::fromLocalFile(path), tiff.size()}};
    return clip;
}

// Starts from an empty data folder and leaves a full history of n clips in "items.json", added
// one by one as the watcher does.
void writeHistory(ClipItem (*make)(int))
{
    QDir(dataFolder()).removeRecursively();
    ClipboardStore store;
    for (int i = 0; i < kHistory; ++i)
        store.add(make(i));
}

void reportFigures(benchmark::State &state)
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["items_json_MB"] = double(QFileInfo(ClipboardStore::itemsFilePath()).size()) / 1e6;
    state.counters["peak_rss_MB"] = double(usage.ru_maxrss) / 1024.0;
}

void addClips(benchmark::State &state, ClipItem (*historyClip)(int), ClipItem (*newClip)(int))
{
    writeHistory(historyClip);
    ClipboardStore store;
    int n = kHistory;
    for (auto _ : state) {
        state.PauseTiming();
        const ClipItem clip = newClip(n++);
        state.ResumeTiming();
        store.add(clip);
    }
    reportFigures(state);
}

void loadHistory(benchmark::State &state, ClipItem (*historyClip)(int))
{
    writeHistory(historyClip);
    for (auto _ : state) {
        ClipboardStore store;
        benchmark::DoNotOptimize(store.items().size());
    }
    reportFigures(state);
}

void BM_AddTextToTextHistory(benchmark::State &state)
{
    addClips(state, textClip, textClip);
}

void BM_LoadTextHistory(benchmark::State &state)
{
    loadHistory(state, textClip);
}

void BM_AddTextToImageHistory(benchmark::State &state)
{
    addClips(state, imageClip, textClip);
}

void BM_AddImageToImageHistory(benchmark::State &state)
{
    addClips(state, imageClip, imageClip);
}

void BM_LoadImageHistory(benchmark::State &state)
{
    loadHistory(state, imageClip);
}

} // namespace

BENCHMARK(BM_AddTextToTextHistory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadTextHistory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AddTextToImageHistory)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_AddImageToImageHistory)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_LoadImageHistory)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char **argv)
{
    // Never the user's files: a home of our own, and Qt's test locations under it.
    QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
