// What clipboard capture costs as the application sees it, with the X11 pasteboard and a started
// watcher: from another program's copy to the clip in the store, for a text and for a 1920x1080
// PNG; the process CPU time per captured clip; the CPU time over 60 idle seconds; the longest
// time the main loop is kept from a 10 ms timer while owners that never answer are read, and from
// a large copy until its clip is recorded. Needs an X server: run it with scripts/desktop-session.
// A probe that prints its figures, not a Google Benchmark program: each figure needs the real
// event loop running between the steps.
#include "Screenshots.h"
#include "capture/ClipTestSupport.h"
#include "capture/ClipboardStore.h"
#include "capture/PasteboardWatcher.h"
#include "platform/x11/X11Pasteboard.h"
#include "support/ChildProcess.h"
#include "support/LoopMonitor.h"
#include "support/TestFolders.h"

#include <QDir>
#include <QFile>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

using namespace tallowick;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kCopies = 30;

// The CPU time of every thread of the process so far, from the scheduler's own account: the
// process clock of this kernel counts in whole 10 ms ticks, too coarse for an idle minute.
double processCpuMs()
{
    double ns = 0;
    for (const QString &task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(QStringLiteral("/proc/self/task/%1/schedstat").arg(task));
        if (stat.open(QIODevice::ReadOnly))
            ns += stat.readAll().split(' ').value(0).toDouble();
    }
    return ns / 1e6;
}

// How often the threads of the process were woken or switched out so far.
long long contextSwitches()
{
    long long switches = 0;
    for (const QString &task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile status(QStringLiteral("/proc/self/task/%1/status").arg(task));
        if (!status.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.contains("ctxt_switches:"))
                switches += line.split(':').value(1).trimmed().toLongLong();
        }
    }
    return switches;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double percentile95(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(double(values.size()) * 0.95))];
}

class Probe {
public:
    Probe() : m_pasteboard(X11Pasteboard::create())
    {
        if (!m_pasteboard)
            qFatal("The X server cannot be watched");
        m_watcher = std::make_unique<PasteboardWatcher>(*m_pasteboard, m_store, PasteboardWatcher::SourceNameProvider());
        m_watcher->start();
    }

    // Copies with another program and runs the loop until the clip is in the store.
    void copy(const QStringList &ownerArguments, std::vector<double> &latencies, std::vector<double> &cpu)
    {
        const double cpuBefore = processCpuMs();
        auto owner = std::make_unique<test::ChildProcess>();
        if (!owner->start(QStringLiteral(SELECTION_OWNER), ownerArguments))
            qFatal("The clipboard owner did not start");
        Clock::time_point recordedAt;
        QEventLoop loop;
        const auto connection = QObject::connect(&m_store, &ClipboardStore::itemsChanged, &loop, [&] {
            recordedAt = Clock::now();
            loop.quit();
        });
        QTimer::singleShot(60000, &loop, [&] { qFatal("No clip was recorded"); });
        loop.exec();
        QObject::disconnect(connection);
        cpu.push_back(processCpuMs() - cpuBefore);
        const auto line = owner->readLine(1000);
        if (!line || !line->startsWith("owned "))
            qFatal("The clipboard owner did not say when it copied");
        const Clock::time_point copiedAt{Clock::duration(line->mid(6).toLongLong())};
        latencies.push_back(std::chrono::duration<double, std::milli>(recordedAt - copiedAt).count());
        m_owner = std::move(owner);
    }

    static void idle(int ms)
    {
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
    }

    // The longest wait of a 10 ms timer while an owner is read that answers as the arguments say.
    qint64 longestStallWhileReading(const QStringList &ownerArguments)
    {
        auto owner = std::make_unique<test::ChildProcess>();
        test::LoopMonitor monitor;
        owner->start(QStringLiteral(SELECTION_OWNER), ownerArguments);
        idle(3000);
        m_owner = std::move(owner);
        return monitor.longestGapMs();
    }

    // The longest wait of a 10 ms timer from another program's copy until its clip is recorded.
    qint64 longestStallWhileRecording(const QStringList &ownerArguments)
    {
        std::vector<double> latencies;
        std::vector<double> cpu;
        test::LoopMonitor monitor;
        copy(ownerArguments, latencies, cpu);
        return monitor.longestGapMs();
    }

    QString writeFile(const QString &name, const QByteArray &bytes)
    {
        QFile file(m_files.filePath(name));
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            qFatal("Cannot write %s", qPrintable(file.fileName()));
        return file.fileName();
    }

private:
    QTemporaryDir m_files;
    std::unique_ptr<X11Pasteboard> m_pasteboard;
    ClipboardStore m_store;
    std::unique_ptr<PasteboardWatcher> m_watcher;
    std::unique_ptr<test::ChildProcess> m_owner; // the last copy's owner, kept until the next
};

void report(const char *what, const std::vector<double> &latencies, const std::vector<double> &cpu)
{
    std::printf("%-34s copy -> clip median %6.1f ms, p95 %6.1f ms; CPU per clip median %6.2f ms\n", what,
                median(latencies), percentile95(latencies), median(cpu));
}

void idleMinute(const char *what)
{
    const double cpuBefore = processCpuMs();
    const long long switchesBefore = contextSwitches();
    Probe::idle(60000);
    const double cpu = processCpuMs() - cpuBefore;
    std::printf("60 idle seconds %-26s CPU %5.2f ms, %lld context switches\n", what, cpu,
                contextSwitches() - switchesBefore);
}

// The longest main-loop wait while each large copy is recorded, one after the other; the largest
// HTML last, since its clip takes longest to make.
void largeCopyStalls(Probe &probe)
{
    std::printf("longest main-loop wait from another program's copy to its clip, for\n");
    const struct {
        const char *label;
        const char *target;
        QByteArray contents;
    } copies[] = {
        {"2 MB of deeply nested HTML:     ", "text/html", test::nestedHtml(2 * 1024 * 1024)},
        {"32 MB of text:                  ", "UTF8_STRING", QByteArray(32 * 1024 * 1024, 'x')},
        {"200 MB of text:                 ", "UTF8_STRING", QByteArray(200 * 1024 * 1024, 'y')},
        {"50 MB of deeply nested HTML:    ", "text/html", test::nestedHtml(50 * 1024 * 1024)},
    };
    for (const auto &copy : copies) {
        const QString file = probe.writeFile(QStringLiteral("large.bin"), copy.contents);
        std::printf("  %s %lld ms\n", copy.label,
                    static_cast<long long>(probe.longestStallWhileRecording(
                        {QStringLiteral("serve"), QString::fromLatin1(copy.target), file})));
        std::fflush(stdout);
    }
}

} // namespace

// With the argument "large", only the large copies are measured.
int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    test::useCleanTestFolders();
    if (argc > 1 && qstrcmp(argv[1], "large") == 0) {
        Probe probe;
        largeCopyStalls(probe);
        return 0;
    }
    // The same minute before the pasteboard and the watcher exist: what the probe and Qt cost alone.
    idleMinute("without the watcher");
    Probe probe;

    std::vector<double> latencies;
    std::vector<double> cpu;
    for (int i = 0; i < kCopies; ++i) {
        const QString text = probe.writeFile(QStringLiteral("text%1.txt").arg(i),
                                             QStringLiteral("Copied text number %1").arg(i).toUtf8());
        probe.copy({QStringLiteral("serve"), QStringLiteral("UTF8_STRING"), text}, latencies, cpu);
    }
    report("text", latencies, cpu);

    latencies.clear();
    cpu.clear();
    qsizetype pngSize = 0;
    for (int i = 0; i < kCopies; ++i) {
        const QByteArray png = bench::screenshotPng(i);
        pngSize = png.size();
        // Like most owners, INCR pieces of 256 KiB for what is larger.
        probe.copy({QStringLiteral("serve"), QStringLiteral("image/png"),
                    probe.writeFile(QStringLiteral("shot%1.png").arg(i), png), QStringLiteral("--chunk"),
                    QStringLiteral("262144")},
                   latencies, cpu);
    }
    const QByteArray label = QStringLiteral("1920x1080 PNG (%1 KB)").arg(pngSize / 1024).toUtf8();
    report(label.constData(), latencies, cpu);

    idleMinute("with the watcher started");

    std::printf("longest main-loop wait of a 10 ms timer while reading an owner that\n");
    std::printf("  never answers:                   %lld ms\n",
                static_cast<long long>(probe.longestStallWhileReading({QStringLiteral("silent")})));
    std::printf("  answers TARGETS, never the data: %lld ms\n",
                static_cast<long long>(probe.longestStallWhileReading({QStringLiteral("targets-only")})));

    largeCopyStalls(probe);
    return 0;
}
