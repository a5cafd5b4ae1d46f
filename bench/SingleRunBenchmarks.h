#pragma once

#include <QApplication>
#include <QByteArray>

#include <benchmark/benchmark.h>

#include <initializer_list>
#include <utility>

namespace tallowick::bench {

using Case = std::pair<const char *, void (*)(benchmark::State &)>;

// Runs each case once, in milliseconds, in an application on the offscreen platform unless
// another is asked for: cases that take seconds and change what the process holds.
inline int runEachOnce(int argc, char **argv, std::initializer_list<Case> cases)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    for (const auto &[name, run] : cases)
        benchmark::RegisterBenchmark(name, run)->Unit(benchmark::kMillisecond)->Iterations(1);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace tallowick::bench
