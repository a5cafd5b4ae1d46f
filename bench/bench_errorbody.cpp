// How long a large error body keeps the main loop from running, from the answer to the shown
// alert: a vendor answers 500 with a 10 MB text body and the failure is shown as the request
// runner shows it. stall_ms is the longest gap of the main loop, shown_chars the length of the
// alert's text. The second case builds the alert from the whole 10 MB text directly.
//   bench_errorbody [--benchmark_filter=...]
#include "chat/OpenAIResponsesProvider.h"
#include "panel/Alert.h"
#include "platform/Errors.h"
#include "SingleRunBenchmarks.h"
#include "support/FakeHttpServer.h"
#include "support/LoopMonitor.h"
#include "support/SyncWait.h"

#include <QApplication>
#include <QTest>

#include <benchmark/benchmark.h>

using namespace tallowick;

namespace {

const QByteArray kBody = QByteArray("Internal error. ").repeated(10 * 1024 * 1024 / 16);

void showAlert(benchmark::State &state, test::LoopMonitor &monitor, const QString &text)
{
    Alert alert(Alert::Style::warning, QStringLiteral("Request failed"), text, {QStringLiteral("OK")});
    alert.show();
    if (!QTest::qWaitForWindowExposed(&alert))
        state.SkipWithError("the alert was never shown");
    state.counters["stall_ms"] = double(monitor.longestGapMs());
    state.counters["shown_chars"] = double(alert.informativeText().size());
}

QCoro::Task<QString> failureText(QUrl endpoint)
{
    HttpSession session;
    OpenAIResponsesProvider provider(QStringLiteral("sk-bench"), &session, endpoint);
    try {
        co_await provider.send({}, ChatOptions::make(QStringLiteral("m"), std::nullopt, std::nullopt));
    } catch (const UserFacingError &error) {
        co_return error.text();
    }
    co_return QString();
}

void errorBodyToAlert(benchmark::State &state)
{
    test::FakeHttpServer server;
    server.route("POST", QStringLiteral("/v1/responses"), test::ScriptedResponse{500, {}, kBody});
    for (auto _ : state) {
        test::LoopMonitor monitor;
        const QString text = test::syncWait(failureText(server.url(QStringLiteral("/v1/responses"))), 600000);
        showAlert(state, monitor, text);
    }
}

void wholeBodyInAlert(benchmark::State &state)
{
    const QString text = QString::fromUtf8(kBody);
    for (auto _ : state) {
        test::LoopMonitor monitor;
        showAlert(state, monitor, text);
    }
}

} // namespace

int main(int argc, char **argv)
{
    return tallowick::bench::runEachOnce(argc, argv, {
        {"error body/10 MB answer to alert", errorBodyToAlert},
        {"error body/10 MB text in alert", wholeBodyInAlert},
    });
}
