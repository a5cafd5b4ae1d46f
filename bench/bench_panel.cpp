// The prompt panel on the offscreen platform: building it, presenting it at the mouse over a
// full history of 100 clips, and typing one character into a prompt just under its budget.
// Presenting should stay within one frame (16 ms), typing within 2 ms.
#include "panel/PromptInput.h"
#include "panel/PromptPanel.h"
#include "platform/NotificationCenter.h"
#include "panel/PanelParts.h"
#include "support/CountingBeeper.h"
#include "support/MemoryPasteboard.h"
#include "support/TestFolders.h"

#include <QApplication>
#include <QKeyEvent>
#include <QUuid>

#include <benchmark/benchmark.h>

using namespace tallowick;

namespace {

constexpr int kHistory = 100;
constexpr int kPromptBytes = 3900;

QList<ClipItem> clips()
{
    QList<ClipItem> made;
    for (int i = 0; i < kHistory; ++i) {
        ClipItem clip;
        clip.id = QUuid::createUuid();
        clip.type = ClipItem::ContentType::text;
        clip.content = QStringLiteral("Clip %1: the quick brown fox jumps over the lazy dog.\n").arg(i).repeated(8);
        made.append(clip);
    }
    return made;
}

struct Desk {
    test::CountingBeeper beeper;
    test::MemoryPasteboard pasteboard;
};

void presentAndWait(PromptPanel &panel)
{
    panel.showAtMouse();
    while (!panel.isVisible())
        QCoreApplication::processEvents();
}

void BM_BuildPanel(benchmark::State &state)
{
    Desk desk;
    for (auto _ : state) {
        PromptPanel panel(desk.beeper, desk.pasteboard, NotificationCenter::instance());
        benchmark::DoNotOptimize(test::parts(panel).input());
    }
}

void BM_PresentAtMouseWith100Clips(benchmark::State &state)
{
    Desk desk;
    PromptPanel panel(desk.beeper, desk.pasteboard, NotificationCenter::instance());
    const QList<ClipItem> items = clips();
    for (auto _ : state) {
        panel.setClipItems(items, panel.defaultContextSelection(items));
        presentAndWait(panel);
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
    test::parts(panel).input()->setPromptText(sentence.repeated(kPromptBytes / sentence.size() + 1).left(kPromptBytes));
    test::parts(panel).input()->moveCursor(QTextCursor::End);
    for (auto _ : state) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        QApplication::sendEvent(test::parts(panel).input(), &press);
        state.PauseTiming();
        test::parts(panel).input()->textCursor().deletePreviousChar();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}

} // namespace

BENCHMARK(BM_BuildPanel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PresentAtMouseWith100Clips)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TypeOneCharacterInto3900Bytes)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    test::useCleanTestFolders();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
