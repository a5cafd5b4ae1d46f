// The list popovers of the prompt panel on the offscreen platform: building and showing each one
// over a full history (100 clips, 20 of them screenshots, or 100 chat turns), an arrow key in each
// list, typing a letter into the quick-paste search, and opening a preview. Each runs over the
// small history and over the large one (LargeHistory.h); each should stay within one frame
// (16 ms), the large within 1.5 times the small.
#include "LargeHistory.h"
#include "Screenshots.h"
#include "panel/ChatHistoryVC.h"
#include "panel/ClipboardPopoverRows.h"
#include "panel/ClipboardPopoverVC.h"
#include "panel/ContextListVC.h"
#include "panel/DisplayText.h"
#include "panel/Popover.h"
#include "panel/PopoverTableView.h"
#include "panel/SavedPromptsVC.h"
#include "support/MemoryPasteboard.h"

#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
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

enum class History { small, large };

const QList<ClipItem> &clips(History history)
{
    static const QList<ClipItem> small = historyWithScreenshots(screenshotTiff, [](int i) {
        ClipItem clip = test::makeClip(ClipItem::ContentType::text);
        clip.content = sentence(i);
        return clip;
    });
    static const QList<ClipItem> large = bench::withLongTexts(small);
    return history == History::small ? small : large;
}

const QList<ChatTurn> &turns(History history)
{
    static const QList<ChatTurn> small = [] {
        QList<ChatTurn> made;
        for (int i = 0; i < kHistory; ++i)
            made.append({i % 2 ? ChatTurn::Who::assistant : ChatTurn::Who::user, sentence(i), 1000.0 + i});
        return made;
    }();
    static const QList<ChatTurn> large = bench::longTurns();
    return history == History::small ? small : large;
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

std::unique_ptr<Popover> openContextList(History history)
{
    auto *list = new ContextListVC(clips(history), 0, rowTitle, kUi);
    auto popover = host(list, Popover::Behavior::semitransient);
    list->hostPopover = popover.get();
    return popover;
}

std::unique_ptr<Popover> openChatHistory(Pasteboard &pasteboard, History history)
{
    auto *list = new ChatHistoryVC(kUi, pasteboard);
    list->setItems(turns(history));
    auto popover = host(list, Popover::Behavior::transient);
    list->setHostPopover(popover.get());
    return popover;
}

std::unique_ptr<Popover> openQuickPaste(History history)
{
    auto *list = new ClipboardPopoverVC;
    list->setItems(clips(history));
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

void BM_QuickPasteRows(benchmark::State &state, History history)
{
    for (auto _ : state) {
        auto rows = std::make_unique<ClipboardPopoverRows>();
        rows->setItems(clips(history));
        benchmark::DoNotOptimize(rows->visibleCount());
        // The long texts' lower-casing on the worker threads stops with the rows.
        state.PauseTiming();
        rows.reset();
        settle();
        state.ResumeTiming();
    }
}

void BM_OpenContextList(benchmark::State &state, History history)
{
    openAndClose(state, [history] { return openContextList(history); });
}

void BM_OpenChatHistory(benchmark::State &state, History history)
{
    test::MemoryPasteboard pasteboard;
    openAndClose(state, [&pasteboard, history] { return openChatHistory(pasteboard, history); });
}

void BM_OpenQuickPaste(benchmark::State &state, History history)
{
    openAndClose(state, [history] { return openQuickPaste(history); });
}

// Saved prompts are the user's own and do not change with the history.
void BM_OpenSavedPrompts(benchmark::State &state)
{
    openAndClose(state, openSavedPrompts);
}

// Until every visible screenshot row shows its own picture (decoded off the main thread).
void BM_QuickPastePictures(benchmark::State &state)
{
    for (auto _ : state) {
        auto popover = openQuickPaste(History::small);
        settle();
        state.PauseTiming();
        popover.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}

// The letter and the list painted again; a search of the long clips runs on a worker thread.
void BM_QuickPasteTypeALetter(benchmark::State &state, History history)
{
    auto popover = openQuickPaste(history);
    settle();
    auto *list = static_cast<ClipboardPopoverVC *>(popover->contentWidget());
    for (auto _ : state) {
        list->search()->setText(QStringLiteral("q"));
        QCoreApplication::processEvents();
        state.PauseTiming();
        list->search()->clear();
        settle();
        state.ResumeTiming();
    }
}

// Down and Up in turn, each with its preview (where the list has one) and the list painted again.
template<typename Open>
void arrowKeys(benchmark::State &state, Open open, QWidget *(*keyTarget)(QWidget *content))
{
    auto popover = open();
    settle();
    QWidget *target = keyTarget(popover->contentWidget());
    bool down = true;
    for (auto _ : state) {
        QKeyEvent press(QEvent::KeyPress, down ? Qt::Key_Down : Qt::Key_Up, Qt::NoModifier);
        QApplication::sendEvent(target, &press);
        QCoreApplication::processEvents();
        down = !down;
    }
}

QWidget *listTable(QWidget *content)
{
    return static_cast<PopoverListVC *>(content)->table();
}

QWidget *searchField(QWidget *content)
{
    return static_cast<ClipboardPopoverVC *>(content)->search();
}

void BM_ArrowKeyContextList(benchmark::State &state, History history)
{
    arrowKeys(state, [history] { return openContextList(history); }, listTable);
}

void BM_ArrowKeyChatHistory(benchmark::State &state, History history)
{
    test::MemoryPasteboard pasteboard;
    arrowKeys(state, [&pasteboard, history] { return openChatHistory(pasteboard, history); }, listTable);
}

void BM_ArrowKeyQuickPaste(benchmark::State &state, History history)
{
    arrowKeys(state, [history] { return openQuickPaste(history); }, searchField);
}

void BM_ArrowKeySavedPrompts(benchmark::State &state)
{
    arrowKeys(state, openSavedPrompts, listTable);
}

void BM_ContextListPreview(benchmark::State &state, History history)
{
    auto popover = openContextList(history);
    settle();
    auto *list = static_cast<ContextListVC *>(popover->contentWidget());
    int row = 0;
    for (auto _ : state)
        list->showPreview(++row % kHistory);
}

void BM_ChatHistoryPreview(benchmark::State &state, History history)
{
    test::MemoryPasteboard pasteboard;
    auto popover = openChatHistory(pasteboard, history);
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
        openContextList(History::small).reset();
        openChatHistory(pasteboard, History::small).reset();
        openQuickPaste(History::small).reset();
        openSavedPrompts().reset();
        settle();
        const double before = residentMB();
        auto context = openContextList(History::small);
        auto history = openChatHistory(pasteboard, History::small);
        auto quickPaste = openQuickPaste(History::small);
        auto saved = openSavedPrompts();
        settle();
        state.counters["added_MB"] = residentMB() - before;
    }
}

} // namespace

#define SMALL_AND_LARGE(bench)                                                                       \
    BENCHMARK_CAPTURE(bench, small, History::small)->Unit(benchmark::kMillisecond);                       \
    BENCHMARK_CAPTURE(bench, large, History::large)->Unit(benchmark::kMillisecond)

SMALL_AND_LARGE(BM_QuickPasteRows);
SMALL_AND_LARGE(BM_OpenContextList);
SMALL_AND_LARGE(BM_OpenChatHistory);
SMALL_AND_LARGE(BM_OpenQuickPaste);
BENCHMARK(BM_OpenSavedPrompts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuickPastePictures)->Unit(benchmark::kMillisecond);
SMALL_AND_LARGE(BM_QuickPasteTypeALetter);
SMALL_AND_LARGE(BM_ArrowKeyContextList);
SMALL_AND_LARGE(BM_ArrowKeyChatHistory);
SMALL_AND_LARGE(BM_ArrowKeyQuickPaste);
BENCHMARK(BM_ArrowKeySavedPrompts)->Unit(benchmark::kMillisecond);
SMALL_AND_LARGE(BM_ContextListPreview);
SMALL_AND_LARGE(BM_ChatHistoryPreview);
BENCHMARK(BM_MemoryOfOpenPopovers)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    // The data, fonts and style are made once, before any timing.
    clips(History::large);
    turns(History::large);
    openContextList(History::small).reset();
    settle();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
