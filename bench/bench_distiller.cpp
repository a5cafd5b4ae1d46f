// The HTML distiller's speed on real pages: every .html/.htm file below the folder given as the
// last argument is cleaned and rendered as mini-HTML (what a request does, with its 5400-character
// limit) and as Markdown, next to two baselines that only parse the page with gumbo and free the
// tree: at its default settings, and lean (an arena, no error list), which is the floor for a
// distiller built on gumbo. Each program run reports MB/s of UTF-8 for each file and for all of
// them together, and peak_MB: how far a child process that works through the pages once grows
// its resident memory at the most.
//   bench_distiller [--benchmark_filter=...] FOLDER
#include "capture/HTMLDistiller.h"
#include "platform/html/GumboArena.h"
#include "support/ProcessMemory.h"

#include <QDirIterator>
#include <QFile>

#include <benchmark/benchmark.h>
#include <gumbo.h>

#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

using namespace tallowick;

namespace {

struct Page {
    QString name;
    QString text;
    QByteArray utf8;
};

std::vector<Page> loadPages(const QString &folder)
{
    std::vector<Page> pages;
    QDirIterator files(folder, {QStringLiteral("*.html"), QStringLiteral("*.htm")}, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QString text = QString::fromUtf8(file.readAll());
        pages.push_back({QDir(folder).relativeFilePath(file.fileName()), text, text.toUtf8()});
    }
    return pages;
}

using Pages = std::vector<const Page *>;

using PageWork = void (*)(const Page &);

// How much a child that works through the pages once grows beyond the memory it starts with, in
// MB: what the work itself needs, apart from the pages this program holds. The child first gives
// back the heap this process has freed and starts its peak afresh.
double peakGrowthMegabytes(PageWork work, const Pages &pages)
{
    int channel[2];
    if (pipe(channel) != 0)
        return -1;
    const pid_t child = fork();
    if (child == 0) {
        malloc_trim(0);
        test::resetPeakMemory();
        const qint64 start = test::residentKilobytes();
        for (const Page *page : pages)
            work(*page);
        const double grown = double(test::peakKilobytes() - start) / 1024.0;
        _exit(write(channel[1], &grown, sizeof grown) == sizeof grown ? 0 : 1);
    }
    close(channel[1]);
    double grown = -1;
    if (child < 0 || read(channel[0], &grown, sizeof grown) != sizeof grown)
        grown = -1;
    close(channel[0]);
    int status = 0;
    if (child > 0)
        waitpid(child, &status, 0);
    return grown;
}

void gumboDefault(const Page &page)
{
    GumboOutput *output = gumbo_parse_with_options(&kGumboDefaultOptions, page.utf8.constData(), std::size_t(page.utf8.size()));
    gumbo_destroy_output(&kGumboDefaultOptions, output);
}

void gumboLean(const Page &page)
{
    html::GumboArena arena;
    GumboOptions options = kGumboDefaultOptions;
    options.allocator = &html::GumboArena::allocate;
    options.deallocator = &html::GumboArena::deallocate;
    options.userdata = &arena;
    options.max_errors = 0;
    benchmark::DoNotOptimize(gumbo_parse_with_options(&options, page.utf8.constData(), std::size_t(page.utf8.size())));
}

void cleanAndMiniHTML(const Page &page)
{
    benchmark::DoNotOptimize(HTMLDistiller::renderMiniHTML(HTMLDistiller::clean(page.text), 5400, false));
}

void cleanAndMarkdown(const Page &page)
{
    benchmark::DoNotOptimize(HTMLDistiller::renderMarkdown(HTMLDistiller::clean(page.text), 5400, false));
}

void run(benchmark::State &state, PageWork work, const Pages &pages)
{
    qint64 bytes = 0;
    for (const Page *page : pages)
        bytes += page->utf8.size();
    for (auto _ : state) {
        for (const Page *page : pages)
            work(*page);
    }
    state.SetBytesProcessed(state.iterations() * bytes);
    state.counters["peak_MB"] = peakGrowthMegabytes(work, pages);
}

void registerSet(const std::string &name, const Pages &pages)
{
    const std::pair<const char *, PageWork> works[] = {{"gumbo parse only/", gumboDefault},
                                                       {"gumbo lean/", gumboLean},
                                                       {"clean + mini-HTML/", cleanAndMiniHTML},
                                                       {"clean + Markdown/", cleanAndMarkdown}};
    for (const auto &[prefix, work] : works)
        benchmark::RegisterBenchmark((prefix + name).c_str(), run, work, pages)->Unit(benchmark::kMillisecond);
}

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s [benchmark options] FOLDER\n", argv[0]);
        return 2;
    }
    const std::vector<Page> pages = loadPages(QString::fromLocal8Bit(argv[1]));
    if (pages.empty()) {
        std::fprintf(stderr, "no .html or .htm files below %s\n", argv[1]);
        return 2;
    }
    Pages all;
    for (const Page &page : pages) {
        all.push_back(&page);
        registerSet(page.name.toStdString(), {&page});
    }
    registerSet("all files", all);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
