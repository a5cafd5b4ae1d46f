// The prompt panel on the offscreen platform: building it, presenting it at the mouse over a
// full history of 100 clips (small, and large as in LargeHistory.h), typing one character into a
// prompt just under its budget, and pasting into the prompt (400 bytes, and 40 MB).
// Presenting should stay within one frame (16 ms), typing within 2 ms, the 40 MB paste within 50 ms.
#include "LargeHistory.h"
#include "panel/PromptInput.h"
#include "panel/PromptPanel.h"
#include "platform/NotificationCenter.h"
#include "panel/PanelParts.h"
#include "support/CountingBeeper.h"
#include "support/MemoryPasteboard.h"
#include "support/TestFolders.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QUuid>

#include <benchmark/benchmark.h>

using namespace tallowick;

namespace {

// Every presentation benchmark fills the panel with this many clips.
constexpr int kHistory = 100;
// Typing starts from a prompt this many characters long; the sentence is ASCII, so characters
// equal bytes.
constexpr int kPromptBytes = 3900;

enum class History { small, large };

QList<ClipItem> clips(History history)
{
    QList<ClipItem> made;
    for (int i = 0; i < kHistory; ++i) {
        ClipItem clip;
        clip.id = QUuid::createUuid();
        clip.type = ClipItem::ContentType::text;
        // Each clip's content is its numbered sentence repeated 8 times.
        clip.content = QStringLiteral("Clip %1: the quick brown fox jumps over the lazy dog.\n").arg(i).repeated(8);
        made.append(clip);
    }
    // The large history passes the same clips through bench::withLongTexts.
    return history == History::small ? made : bench::withLongTexts(made);
}

// Holds the beeper and pasteboard that each panel is built with; every benchmark declares it
// before its panel, so it outlives the panel.
struct Desk {
    test::CountingBeeper beeper;
    test::MemoryPasteboard pasteboard;
};

void presentAndWait(PromptPanel &panel)
{
    // The panel may not be visible as soon as showAtMouse returns, so events are processed until
    // it is; the loop never ends if it never shows.
    panel.showAtMouse();
    while (!panel.isVisible())
        QCoreApplication::processEvents();
}

void BM_BuildPanel(benchmark::State &state)
{
    Desk desk;
    // The panel lives inside the loop body, so each iteration times both its construction and its
    // destruction.
    for (auto _ : state) {
        PromptPanel panel(desk.beeper, desk.pasteboard, NotificationCenter::instance());
        benchmark::DoNotOptimize(test::parts(panel).input());
    }
}

void BM_PresentAtMouseWith100Clips(benchmark::State &state, History history)
{
    Desk desk;
    PromptPanel panel(desk.beeper, desk.pasteboard, NotificationCenter::instance());
    const QList<ClipItem> items = clips(history);
    for (auto _ : state) {
        panel.setClipItems(items, panel.defaultContextSelection(items));
        presentAndWait(panel);
        // Hiding the panel and processing the resulting events is untimed, so every timed
        // iteration presents a hidden panel.
        state.PauseTiming();
        panel.hide();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}

void BM_TypeOneCharacterInto3900Bytes(benchmark::State &state)
{
    Desk desk;
    PromptPanel panel(desk.beeper, desk.pasteboard, NotificationCenter::instance());
    presentAndWait(panel);
    const QString sentence = QStringLiteral("The quick brown fox jumps over the lazy dog. ");
    // The 45-character sentence repeated 3900 / 45 + 1 = 87 times gives 3915 characters, cut to
    // 3900.
    test::parts(panel).input()->setPromptText(sentence.repeated(kPromptBytes / sentence.size() + 1).left(kPromptBytes));
    test::parts(panel).input()->moveCursor(QTextCursor::End);
    for (auto _ : state) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        QApplication::sendEvent(test::parts(panel).input(), &press);
        // Deleting the typed character is untimed and restores the 3900-character prompt for the
        // next press.
        state.PauseTiming();
        test::parts(panel).input()->textCursor().deletePreviousChar();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}

// Ctrl+V with the text on the clipboard, into an empty prompt.
void BM_PasteIntoPrompt(benchmark::State &state, qsizetype length)
{
    Desk desk;
    PromptPanel panel(desk.beeper, desk.pasteboard, NotificationCenter::instance());
    presentAndWait(panel);
    PromptInput *input = test::parts(panel).input();
    // The clipboard is filled once, outside the loop, so every iteration pastes the same text.
    QGuiApplication::clipboard()->setText(bench::longText(length, true));
    for (auto _ : state) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier);
        QApplication::sendEvent(input, &press);
        state.PauseTiming();
        benchmark::DoNotOptimize(input->document()->characterCount());
        // Clearing the prompt is untimed, so every paste lands in an empty prompt.
        input->clearPrompt();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}

} // namespace

BENCHMARK(BM_BuildPanel)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PresentAtMouseWith100Clips, small, History::small)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PresentAtMouseWith100Clips, large, History::large)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PasteIntoPrompt, 400_bytes, 400)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PasteIntoPrompt, 40_MB, 40 * bench::kMB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TypeOneCharacterInto3900Bytes)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    // The platform plugin is chosen when QApplication is constructed, so the variable must be set
    // first.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Prevents the last window closing from ending the application while benchmarks remain.
    QApplication::setQuitOnLastWindowClosed(false);
    test::useCleanTestFolders();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
