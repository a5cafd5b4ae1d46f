// The list popovers of the prompt panel on the offscreen platform: building and showing each one
// over a full history (100 clips, 20 of them screenshots, or 100 chat turns), typing a letter
// into the quick-paste search, and opening a preview. Each should stay within one frame (16 ms).
#include "Screenshots.h"
#include "panel/ChatHistoryVC.h"
#include "panel/ClipboardPopoverRows.h"
#include "panel/ClipboardPopoverVC.h"
#include "panel/ContextListVC.h"
#include "panel/DisplayText.h"
#include "panel/Popover.h"
#include "panel/SavedPromptsVC.h"
#include "support/MemoryPasteboard.h"

#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QThreadPool>

#include <benchmark/benchmark.h>

#include <memory>

using namespace tallowick;
using tallowick::bench::historyWithScreenshots;
using tallowick::bench::screenshotTiff;

namespace {

constexpr int kHistory = 100;
const PromptPanelSizeStore::Metrics &kUi = PromptPanelSizeStore::Metrics::normal;

QString sentence(int n)
{
    return QStringLiteral("Clip %1: ").arg(n)
        + QStringLiteral("The quick brown fox jumps over the lazy dog;\nGrüße, café, naïve. ").repeated(9);
}

const QList<ClipItem> &clips()
{
    static const QList<ClipItem> list = historyWithScreenshots(screenshotTiff, [](int i) {
        ClipItem clip = test::makeClip(ClipItem::ContentType::text);
        clip.content = sentence(i);
        return clip;
    });
    return list;
}

const QList<ChatTurn> &turns()
{
    static const QList<ChatTurn> list = [] {
        QList<ChatTurn> made;
        for (int i = 0; i < kHistory; ++i)
            made.append({i % 2 ? ChatTurn::Who::assistant : ChatTurn::Who::user, sentence(i), 1000.0 + i});
        return made;
    }();
    return list;
}

QString rowTitle(const ClipItem &clip, int row)
{
    return numberedTitle(row, quickPasteRowTitle(clip));
}

// Lets deferred steps run (the first preview) and background decoding finish, outside the timing.
void settle()
{
    QCoreApplication::processEvents();
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
}

std::unique_ptr<Popover> host(QWidget *content, Popover::Behavior behavior)
{
    auto popover = std::make_unique<Popover>();
    popover->setBehavior(behavior);
    popover->setContentWidget(content);
    popover->setContentSize(content->size());
    popover->showRelativeTo(QRect(200, 100, 2, 2), Popover::Edge::bottom);
    QCoreApplication::processEvents(); // the deferred first preview belongs to opening
    return popover;
}

std::unique_ptr<Popover> openContextList()
{
    auto *list = new ContextListVC(clips(), 0, rowTitle, kUi);
    auto popover = host(list, Popover::Behavior::semitransient);
    list->hostPopover = popover.get();
    return popover;
}

std::unique_ptr<Popover> openChatHistory(Pasteboard &pasteboard)
{
    auto *list = new ChatHistoryVC(kUi, pasteboard);
    list->setItems(turns());
    auto popover = host(list, Popover::Behavior::transient);
    list->setHostPopover(popover.get());
    return popover;
}

std::unique_ptr<Popover> openQuickPaste()
{
    auto *list = new ClipboardPopoverVC;
    list->setItems(clips());
    list->setFixedSize(360, 260);
    return host(list, Popover::Behavior::transient);
}

std::unique_ptr<Popover> openSavedPrompts()
{
    QStringList prompts;
    for (int i = 0; i < kHistory; ++i)
        prompts.append(sentence(i));
    auto *list = new SavedPromptsVC(prompts, 0, kUi);
    auto popover = host(list, Popover::Behavior::transient);
    list->focusList();
    return popover;
}

template<typename Open>
void openAndClose(benchmark::State &state, Open open)
{
    for (auto _ : state) {
        auto popover = open();
        state.PauseTiming();
        popover.reset();
        settle();
        state.ResumeTiming();
    }
}

void BM_QuickPasteRows(benchmark::State &state)
{
    for (auto _ : state) {
        ClipboardPopoverRows rows;
        rows.setItems(clips());
        benchmark::DoNotOptimize(rows.visibleCount());
    }
}

void BM_OpenContextList(benchmark::State &state)
{
    openAndClose(state, openContextList);
}

void BM_OpenChatHistory(benchmark::State &state)
{
    test::MemoryPasteboard pasteboard;
    openAndClose(state, [&pasteboard] { return openChatHistory(pasteboard); });
}

void BM_OpenQuickPaste(benchmark::State &state)
{
    openAndClose(state, openQuickPaste);
}

void BM_OpenSavedPrompts(benchmark::State &state)
{
    openAndClose(state, openSavedPrompts);
}

// Until every visible screenshot row shows its own picture (decoded off the main thread).
void BM_QuickPastePictures(benchmark::State &state)
{
    for (auto _ : state) {
        auto popover = openQuickPaste();
        settle();
        state.PauseTiming();
        popover.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}

void BM_QuickPasteTypeALetter(benchmark::State &state)
{
    auto popover = openQuickPaste();
    settle();
    auto *list = static_cast<ClipboardPopoverVC *>(popover->contentWidget());
    for (auto _ : state) {
        list->search()->setText(QStringLiteral("q"));
        state.PauseTiming();
        list->search()->clear();
        settle();
        state.ResumeTiming();
    }
}

void BM_ContextListPreview(benchmark::State &state)
{
    auto popover = openContextList();
    settle();
    auto *list = static_cast<ContextListVC *>(popover->contentWidget());
    int row = 0;
    for (auto _ : state)
        list->showPreview(++row % kHistory);
}

void BM_ChatHistoryPreview(benchmark::State &state)
{
    test::MemoryPasteboard pasteboard;
    auto popover = openChatHistory(pasteboard);
    settle();
    auto *list = static_cast<ChatHistoryVC *>(popover->contentWidget());
    int row = 0;
    for (auto _ : state)
        list->showPreview(++row % kHistory);
}

double residentMB()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * 4096 / 1e6 : 0;
}

// The memory that the four popovers add while all of them are open (after one warm-up opening,
// so that fonts, styles and plugins already loaded count as the application's, not theirs).
void BM_MemoryOfOpenPopovers(benchmark::State &state)
{
    test::MemoryPasteboard pasteboard;
    for (auto _ : state) {
        openContextList().reset();
        openChatHistory(pasteboard).reset();
        openQuickPaste().reset();
        openSavedPrompts().reset();
        settle();
        const double before = residentMB();
        auto context = openContextList();
        auto history = openChatHistory(pasteboard);
        auto quickPaste = openQuickPaste();
        auto saved = openSavedPrompts();
        settle();
        state.counters["added_MB"] = residentMB() - before;
    }
}

} // namespace

BENCHMARK(BM_QuickPasteRows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenContextList)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenChatHistory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenQuickPaste)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenSavedPrompts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuickPastePictures)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuickPasteTypeALetter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ContextListPreview)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChatHistoryPreview)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemoryOfOpenPopovers)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    // The data, fonts and style are made once, before any timing.
    clips();
    turns();
    openContextList().reset();
    settle();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
