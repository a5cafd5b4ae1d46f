// How long the paste keystroke takes to arrive: from KeySender::sendPasteKey to the moment the
// target window of another program receives the V key press, measured on the monotonic clock both
// processes share. Runs on the desktop in DISPLAY with a window manager, for example:
//   scripts/desktop-session build/bench/bench_keysender
// Reports the median and the 95th percentile over 200 keystrokes.
#include "platform/x11/KeySender.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QProcess>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

using namespace tallowick;

namespace {

QProcess *target = nullptr;

// The steady-clock time in the next "press V Ctrl" line of the target, 0 when none came in time.
qint64 nextVPress()
{
    const QDeadlineTimer deadline(5000);
    while (!deadline.hasExpired()) {
        while (target->canReadLine()) {
            const QString line = QString::fromUtf8(target->readLine()).trimmed();
            if (line.startsWith(QLatin1String("press V Ctrl ")))
                return line.section(QLatin1Char(' '), 4, 4).toLongLong();
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
        target->waitForReadyRead(1);
    }
    return 0;
}

double percentile(std::vector<double> samples, double fraction)
{
    std::sort(samples.begin(), samples.end());
    return samples[std::min(samples.size() - 1, size_t(fraction * double(samples.size())))];
}

void BM_PasteKeyToTarget(benchmark::State &state)
{
    KeySender keys;
    std::vector<double> latenciesMs;
    for (auto _ : state) {
        const qint64 sent = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                std::chrono::steady_clock::now().time_since_epoch())
                                .count();
        keys.sendPasteKey(PasteKey::controlV);
        const qint64 received = nextVPress();
        if (received == 0) {
            state.SkipWithError("the target received no V key press");
            return;
        }
        latenciesMs.push_back(double(received - sent) / 1e6);
        state.SetIterationTime(double(received - sent) / 1e9);
    }
    state.counters["median_ms"] = percentile(latenciesMs, 0.5);
    state.counters["p95_ms"] = percentile(latenciesMs, 0.95);
}
BENCHMARK(BM_PasteKeyToTarget)->Iterations(200)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    QProcess process;
    process.start(QStringLiteral(KEY_TARGET), {});
    // The target names its window once shown; give the window manager a moment to activate it.
    if (!process.waitForReadyRead(10000)) {
        std::fprintf(stderr, "the target window did not start\n");
        return 1;
    }
    process.readLine();
    QDeadlineTimer settle(1000);
    while (!settle.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    target = &process;

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    process.kill();
    process.waitForFinished();
    return 0;
}
