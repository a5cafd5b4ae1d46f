// Hostile inputs of every converter of outside HTML and Markdown, each pattern repeated to 1, 2,
// 4 and 8 times a base size (128 KB, so up to 1 MB), so that linear growth can be read off the
// times. Each case also runs once in a child process, whose peak resident memory is reported as
// peak_MB.
//   bench_hostile [--benchmark_filter=...]
#include "capture/HTMLDistiller.h"
#include "capture/WebPageDownload.h"
#include "platform/RichText.h"
#include "platform/html/MarkupScan.h"
#include "request/RichTextPaste.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

using namespace tallowick;

namespace {

// The base input size is 128 KB, and the range argument of 1, 2, 4 or 8 multiplies it, so inputs
// run from 128 KB to 1 MB.
constexpr qsizetype kBaseBytes = 128 * 1024;

using Convert = std::function<void(const QString &)>;

// The peak resident memory of a child that converts the input once, in MB.
double peakMegabytes(const Convert &convert, const QString &input)
{
    // The forked child converts once and exits, and the parent collects its resource usage with
    // wait4; a failed fork or wait gives -1 instead of a figure.
    const pid_t child = fork();
    if (child == 0) {
        convert(input);
        // _exit ends the child without running the parent's atexit handlers or static destructors,
        // and without flushing a copy of its stdio buffers.
        _exit(0);
    }
    int status = 0;
    rusage usage{};
    if (child < 0 || wait4(child, &status, 0, &usage) != child)
        return -1;
    // On Linux, ru_maxrss is in kilobytes, so dividing by 1024 gives MB.
    return double(usage.ru_maxrss) / 1024.0;
}

void run(benchmark::State &state, const QString &unit, const Convert &convert)
{
    const qsizetype bytes = kBaseBytes * state.range(0);
    // The repeat count is the target size divided by the unit's UTF-8 length, at least 1; for
    // example, "<div>" (5 bytes) at range 2 gives 262144 / 5 = 52428 copies, or 262140 bytes.
    const QString input = unit.repeated(std::max<qsizetype>(1, bytes / unit.toUtf8().size()));
    for (auto _ : state)
        convert(input);
    // Throughput counts the input's UTF-8 bytes, the same measure that sized it.
    state.SetBytesProcessed(state.iterations() * input.toUtf8().size());
    // Memory is taken after the timed loop and in a separate child, so the fork and wait never
    // fall inside the timing.
    state.counters["peak_MB"] = peakMegabytes(convert, input);
}

void distillMini(const QString &html)
{
    benchmark::DoNotOptimize(HTMLDistiller::renderMiniHTML(HTMLDistiller::clean(html), 5400, false));
}

void distillMarkdown(const QString &html)
{
    benchmark::DoNotOptimize(HTMLDistiller::renderMarkdown(HTMLDistiller::clean(html), 5400, false));
}

void importHtml(const QString &html)
{
    benchmark::DoNotOptimize(RichText::htmlDocumentText(html.toUtf8()));
}

void pageText(const QString &html)
{
    // Script, navigation and footer elements are replaced first, then comments, and only then is
    // the page made into plain text.
    const QStringList furniture = {QStringLiteral("script"), QStringLiteral("nav"), QStringLiteral("footer")};
    benchmark::DoNotOptimize(htmlToPlainText(html::withCommentsReplaced(html::withElementsReplaced(html, furniture))));
}

void paste(const QString &answer)
{
    benchmark::DoNotOptimize(pasteItemForText(answer));
}

void add(const std::string &name, const QString &unit, void (*convert)(const QString &))
{
    // RangeMultiplier(2) with Range(1, 8) registers the sizes 1, 2, 4 and 8, and Iterations(1)
    // times a single conversion per size.
    benchmark::RegisterBenchmark(name.c_str(), [unit, convert](benchmark::State &state) { run(state, unit, convert); })
        ->RangeMultiplier(2)
        ->Range(1, 8)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
}

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    // Each repeat opens a table, row and cell without closing them, so nesting depth grows with
    // the input.
    add("distiller mini-HTML/nested tables", QStringLiteral("<table><tr><td>x"), distillMini);
    add("distiller Markdown/nested tables", QStringLiteral("<table><tr><td>x"), distillMarkdown);
    add("distiller Markdown/nested lists", QStringLiteral("<ul><li>x"), distillMarkdown);
    add("distiller mini-HTML/nested divs", QStringLiteral("<div>"), distillMini);
    add("distiller mini-HTML/nested lists", QStringLiteral("<ul><li>"), distillMini);
    add("rich-text import/wide spans", QStringLiteral("<tr><td colspan=20000>x</td></tr>"), importHtml);
    add("rich-text import/unclosed links", QStringLiteral("<a>"), importHtml);
    add("rich-text import/unclosed navigation", QStringLiteral("<nav>"), importHtml);
    add("rich-text import/nested lists", QStringLiteral("<ul><li>x"), importHtml);
    add("page text/unclosed navigation", QStringLiteral("<nav>"), pageText);
    add("page text/unclosed comments", QStringLiteral("<!--"), pageText);
    add("paste/nested quotes", QStringLiteral(">"), paste);
    add("paste/unclosed tags", QStringLiteral("<a>"), paste);
    add("paste/broken table rows", QStringLiteral("a|b\n-|-\n"), paste);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
