// The HTML distiller's speed on real pages: every .html/.htm file below the folder given as the
// last argument is cleaned and rendered as mini-HTML (what a request does, with its 5400-character
// limit) and as Markdown, next to a baseline that only parses the page with gumbo, at its default
// settings, and frees the tree. Each program run reports MB/s of UTF-8 for each file and for all
// of them together.
//   bench_distiller [--benchmark_filter=...] FOLDER
#include "capture/HTMLDistiller.h"

#include <QDirIterator>
#include <QFile>

#include <benchmark/benchmark.h>
#include <gumbo.h>

#include <cstdio>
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

void countBytes(benchmark::State &state, const Pages &pages)
{
    qint64 bytes = 0;
    for (const Page *page : pages)
        bytes += page->utf8.size();
    state.SetBytesProcessed(state.iterations() * bytes);
}

void gumboParseOnly(benchmark::State &state, const Pages &pages)
{
    for (auto _ : state) {
        for (const Page *page : pages) {
            GumboOutput *output = gumbo_parse_with_options(&kGumboDefaultOptions, page->utf8.constData(), std::size_t(page->utf8.size()));
            gumbo_destroy_output(&kGumboDefaultOptions, output);
        }
    }
    countBytes(state, pages);
}

void cleanAndMiniHTML(benchmark::State &state, const Pages &pages)
{
    for (auto _ : state) {
        for (const Page *page : pages)
            benchmark::DoNotOptimize(HTMLDistiller::renderMiniHTML(HTMLDistiller::clean(page->text), 5400, false));
    }
    countBytes(state, pages);
}

void cleanAndMarkdown(benchmark::State &state, const Pages &pages)
{
    for (auto _ : state) {
        for (const Page *page : pages)
            benchmark::DoNotOptimize(HTMLDistiller::renderMarkdown(HTMLDistiller::clean(page->text), 5400, false));
    }
    countBytes(state, pages);
}

void registerSet(const std::string &name, const Pages &pages)
{
    benchmark::RegisterBenchmark(("gumbo parse only/" + name).c_str(), gumboParseOnly, pages)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("clean + mini-HTML/" + name).c_str(), cleanAndMiniHTML, pages)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("clean + Markdown/" + name).c_str(), cleanAndMarkdown, pages)->Unit(benchmark::kMillisecond);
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
