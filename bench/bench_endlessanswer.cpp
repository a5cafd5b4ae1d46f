// The memory an answer without end takes while the main loop is busy: a service sends 64 KB
// chunks as fast as they are read; once the answer has begun, the main thread works 2 s without
// turning its loop, then turns it every 100 ms until the request fails. peak_mb is the process's
// peak (VmHWM) above its memory before the request, retained_mb its resident memory 5 s after the
// failure above the same, taken_mb what the service managed to write, failed_after_ms the time to
// the failure.
//   bench_endlessanswer [--benchmark_filter=...]
#include "platform/Errors.h"
#include "platform/HttpSession.h"
#include "support/EndlessAnswerServer.h"
#include "support/KeepBusy.h"
#include "support/ProcessMemory.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>

#include <benchmark/benchmark.h>

using namespace tallowick;

namespace {

struct Outcome {
    bool done = false;
    QString error;
};

QCoro::Task<> request(HttpSession &session, HttpRequest request, Outcome &outcome)
{
    try {
        co_await session.send(std::move(request));
    } catch (const UserFacingError &error) {
        outcome.error = error.text();
    }
    outcome.done = true;
}

double megabytesAbove(long kilobytes, long baseKilobytes)
{
    return double(kilobytes - baseKilobytes) / 1024.0;
}

void endlessAnswerOnBusyLoop(benchmark::State &state, int status)
{
    for (auto _ : state) {
        test::EndlessAnswerServer server(status);
        HttpSession session;
        test::resetPeakMemory();
        const qint64 before = test::residentKilobytes();
        QElapsedTimer clock;
        clock.start();
        Outcome outcome;
        auto running = request(session, HttpRequest{server.url()}, outcome);
        while (server.bytesWritten() == 0)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
        test::keepBusy(2000);
        while (!outcome.done) {
            QCoreApplication::processEvents();
            test::keepBusy(100);
        }
        state.counters["failed_after_ms"] = double(clock.elapsed());
        state.counters["taken_mb"] = double(server.bytesWritten()) / (1024.0 * 1024.0);
        state.counters["peak_mb"] = megabytesAbove(test::peakKilobytes(), before);
        QTest::qWait(5000);
        state.counters["retained_mb"] = megabytesAbove(test::residentKilobytes(), before);
        if (outcome.error != QLatin1String("The response is too large."))
            state.SkipWithError(qPrintable(QStringLiteral("ended with: ") + outcome.error));
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RegisterBenchmark("endless answer/200 on a busy loop", endlessAnswerOnBusyLoop, 200)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
    benchmark::RegisterBenchmark("endless answer/500 on a busy loop", endlessAnswerOnBusyLoop, 500)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
