/*
 * Tests the prompt panel through Qt Test by building a Desk for each slot, driving the panel with
 * keys, mouse events or direct calls, and checking the widgets that test::PanelParts reaches
 * inside it. A Desk wires the panel to a counting beeper and an in-memory pasteboard, and records
 * every submit, cancel and clear-history signal, so a test can count requests and beeps
 * afterwards. The history and saved-prompt lists reach the panel through lambdas that read the
 * Desk's members on each call, so a test may change those lists after construction and the next
 * opening sees the change. Most slots first show the panel and wait until it is active, because
 * the focus, key routing and popover behaviour checked here need a shown, active window. Slots
 * with a _data companion run once per table row.
 */
#include "panel/Alert.h"
#include "panel/ChatHistoryVC.h"
#include "panel/ChipButton.h"
#include "panel/ChipListView.h"
#include "panel/ContextListVC.h"
#include "panel/NonDraggingButton.h"
#include "panel/Popover.h"
#include "panel/PopoverTableView.h"
#include "panel/PromptInput.h"
#include "panel/PromptPanel.h"
#include "panel/SavedPromptsVC.h"
#include "platform/NotificationCenter.h"
#include "support/CountingBeeper.h"
#include "support/MemoryPasteboard.h"
#include "support/TestDeadline.h"
#include "support/TestFolders.h"

#include "PanelParts.h"
#include "PanelTestMain.h"
#include "PanelTestSupport.h"

#include <QProgressBar>
#include <QSignalSpy>

using namespace tallowick;
using test::textClip;
using test::turnOf;

// Registers SubmitMode with Qt's meta-type system so values of it can be held in a QVariant.
Q_DECLARE_METATYPE(tallowick::SubmitMode)

namespace {

// A window of ours that is not the panel, counting the arrow presses it is sent.
struct KeyCounter : QWidget {
    // Counts only Key_Up, whatever the modifiers, then hands the event to QWidget so default
    // handling still runs.
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() == Qt::Key_Up)
            ++presses;
        QWidget::keyPressEvent(event);
    }
    // Number of Up presses this widget received; nudgeActsOnlyOnTheShownPanel expects exactly one.
    int presses = 0;
};

// One emission of onSubmitWithContexts, kept argument by argument so a test can inspect it after
// the click that caused it.
struct Submission {
    QString prompt;
    QList<ClipItem> clips;
    QList<ChatTurn> turns;
    SubmitMode mode;
};

// A panel with counted beeps and recorded requests, shown at the mouse and active; without
// sources its history and saved-prompts lists have nowhere to take rows from.
struct Desk {
    // With withSources false the panel gets a default PopoverSources, which the missing-provider
    // rows use. The lambdas return history and savedPrompts as they are at call time. Those
    // members are declared after panel, so they are only built once the panel exists; the lambdas
    // must not run while the panel is being constructed.
    explicit Desk(bool withSources = true)
        : panel(beeper, pasteboard, NotificationCenter::instance(),
                withSources ? PopoverSources{[this] { return history; }, [this] { return savedPrompts; }}
                            : PopoverSources{})
    {
        // The handle is kept so submitWithoutCallbackStillMarksBusy can drop this one receiver.
        // All three connections use the panel as context, so they go away with it.
        submitConnection = QObject::connect(&panel, &PromptPanel::onSubmitWithContexts, &panel,
                                            [this](const QString &prompt, const QList<ClipItem> &clips,
                                                   const QList<ChatTurn> &turns, SubmitMode mode) {
                                                submissions.append({prompt, clips, turns, mode});
                                            });
        QObject::connect(&panel, &PromptPanel::onCancelChat, &panel, [this] { ++cancels; });
        QObject::connect(&panel, &PromptPanel::clearChatHistoryHandler, &panel, [this] { ++historyClears; });
        // A panel built without this call has its history button disabled (see buttonsAndWindow),
        // so the Desk turns it on for the history tests.
        panel.setHistoryAvailable(true);
    }

    // Returns false if the panel is not visible, or not active, within the test deadline, so
    // callers wrap it in QVERIFY and stop early instead of checking a hidden window.
    bool show()
    {
        panel.showAtMouse();
        return QTest::qWaitFor([this] { return panel.isVisible(); }, test::testDeadlineMs())
            && QTest::qWaitForWindowActive(&panel, test::testDeadlineMs());
    }

    // Builds text clips "clip 0" to "clip N-1" and applies the panel's own default selection, as a
    // real opening would. On a first opening that gives one chip on clip 0, which keyMap and
    // busy-state checks build on.
    void setClips(int count)
    {
        QList<ClipItem> items;
        for (int i = 0; i < count; ++i)
            items.append(textClip(QStringLiteral("clip %1").arg(i)));
        panel.setClipItems(items, panel.defaultContextSelection(items));
    }

    // Chip titles in row order. The titles show a space as "·" and a line break as "⏎", as
    // chipsFollowTheSelection expects.
    QStringList chipTitles() const
    {
        QStringList titles;
        for (int i = 0; i < ui.chips()->count(); ++i)
            titles.append(ui.chips()->chipButton(i)->title());
        return titles;
    }

    // Yields null if the history popover holds some other widget, so callers use it only after the
    // popover has been shown.
    ChatHistoryVC *historyList() const { return qobject_cast<ChatHistoryVC *>(ui.historyPopover()->contentWidget()); }

    test::CountingBeeper beeper;
    test::MemoryPasteboard pasteboard;
    PromptPanel panel;
    // Declared after panel so the panel already exists when PanelParts is built from it.
    test::PanelParts ui{panel};
    QMetaObject::Connection submitConnection;
    QList<Submission> submissions;
    int cancels = 0;
    int historyClears = 0;
    // Two turns, a user question then an assistant answer. The history list opens with its cursor
    // on row 1, so the first toggleSelectionAtCursor picks "answer", which is what submit checks.
    QList<ChatTurn> history{turnOf(ChatTurn::Who::user, QStringLiteral("question"), 10),
                            turnOf(ChatTurn::Who::assistant, QStringLiteral("answer"), 11)};
    // Row 1, "Translate to French.", is the row savedPromptInsertsAtTheSelection reaches with one
    // Down from the top.
    QStringList savedPrompts{QStringLiteral("Summarise this."), QStringLiteral("Translate to French.")};
};

} // namespace

// Qt Test calls init before each test function, so every slot starts with fresh folders from
// test::useCleanTestFolders.
class TestPromptPanel : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { test::useCleanTestFolders(); }
    void buttonsAndWindow();
    void busyStateLeavesOnlyCancelHistoryAndSavedPrompts();
    void submit_data();
    void submit();
    void submitWithoutCallbackStillMarksBusy();
    void cancelWhileIdleClearsAndHides();
    void keyMap_data();
    void keyMap();
    void panelKeysWorkWithTheFocusOutsideTheInput();
    void historyButtonClosesItsOwnPopoverAndReopensOnTheNextPress();
    void clicksInThePanelPutThePopoversAway();
    void missingOrEmptyProvidersBeep_data();
    void missingOrEmptyProvidersBeep();
    void savedPromptInsertsAtTheSelection();
    void insertOverTheBudgetLosesOnlyTheEndOfTheInsert();
    void historyInsertAndSelection();
    void showHistoryOpensOrRefreshesAndNeverCloses();
    void resetAfterAnswerClearsAndPutsThePanelAway();
    void insertWhileBusyBeepsAndKeepsThePrompt();
    void clearChatHistory_data();
    void clearChatHistory();
    void chipsFollowTheSelection();
    void chipsAcrossOpenings();
    void chipClosesItsOwnListAndPicksRetitle();
    void sizeChangeWhileVisibleKeepsTheTopEdge();
    void nudgeActsOnlyOnTheShownPanel();
    void dragOnTheBackgroundMovesThePanel();
};

// Checks the button labels with their shortcuts and the frameless, always-on-top tool window
// flags. A second panel built without sources or setHistoryAvailable has the default small size:
// width 420, height 180 to 800, and a 128-pixel input. sizeChangeWhileVisibleKeepsTheTopEdge
// expects these same values back.
void TestPromptPanel::buttonsAndWindow()
{
    Desk desk;
    PromptPanel &panel = desk.panel;
    const test::PanelParts &ui = desk.ui;
    QCOMPARE(ui.submitButton()->text(), QStringLiteral("Submit (Ctrl+⏎)"));
    QCOMPARE(ui.askButton()->text(), QStringLiteral("Ask (Shift+⏎)"));
    QCOMPARE(ui.addContextButton()->text(), QStringLiteral("Add Context (Ctrl+S)"));
    QCOMPARE(ui.historyButton()->text(), QStringLiteral("Chat History"));
    QCOMPARE(ui.savedPromptsButton()->text(), QStringLiteral("Saved Prompts"));
    const Qt::WindowFlags flags = panel.windowFlags();
    QVERIFY(flags.testFlag(Qt::Tool));
    QVERIFY(flags.testFlag(Qt::FramelessWindowHint));
    QVERIFY(flags.testFlag(Qt::WindowStaysOnTopHint));
    // A fresh panel: the history button waits for its owner.
    PromptPanel fresh(desk.beeper, desk.pasteboard, NotificationCenter::instance());
    // Nothing has called setHistoryAvailable on this panel, so its history button stays disabled.
    QVERIFY(!test::parts(fresh).historyButton()->isEnabled());
    QCOMPARE(fresh.width(), 420);
    QCOMPARE(fresh.minimumHeight(), 180);
    QCOMPARE(fresh.maximumHeight(), 800);
    QCOMPARE(test::parts(fresh).input()->height(), 128);
}

// In the busy state, editing and sending are disabled while history and saved prompts stay usable.
// Escape cancels the request instead of clearing, and leaving the busy state re-enables Add
// Context even with no clips.
void TestPromptPanel::busyStateLeavesOnlyCancelHistoryAndSavedPrompts()
{
    Desk desk;
    PromptPanel &panel = desk.panel;
    const test::PanelParts &ui = desk.ui;
    desk.setClips(2);
    QVERIFY(desk.show());
    ui.input()->setPromptText(QStringLiteral("running"));
    // Busy is set after the text so the read-only check covers text that is already present.
    panel.setBusy(true);

    QVERIFY(ui.spinner()->isVisible());
    QVERIFY(ui.input()->isReadOnly());
    QVERIFY(!ui.askButton()->isEnabled());
    QVERIFY(!ui.submitButton()->isEnabled());
    QVERIFY(!ui.addContextButton()->isEnabled());
    QVERIFY(!ui.chips()->chipButton(0)->isEnabled());
    QVERIFY(!ui.chips()->minusButton(0)->isEnabled());
    QVERIFY(ui.historyButton()->isEnabled());
    QVERIFY(ui.savedPromptsButton()->isEnabled());

    // Both send shortcuts are ignored while busy; neither produces a recorded submission.
    QTest::keyClick(ui.input(), Qt::Key_Return, Qt::ControlModifier);
    QTest::keyClick(ui.input(), Qt::Key_Return, Qt::ShiftModifier);
    QVERIFY(desk.submissions.isEmpty());

    // Escape cancels the request only: the text and the panel stay.
    QTest::keyClick(ui.input(), Qt::Key_Escape);
    QCOMPARE(desk.cancels, 1);
    QCOMPARE(ui.input()->toPlainText(), QStringLiteral("running"));
    QVERIFY(panel.isVisible());

    // Ctrl+H still opens the history list while busy. The QTRY wait is needed because the popover
    // opens asynchronously.
    QTest::keyClick(ui.input(), Qt::Key_H, Qt::ControlModifier);
    QTRY_VERIFY(ui.historyPopover()->isShown());

    // Ctrl+S still adds a chip, and the chip view's own add enables the remove buttons.
    ui.historyPopover()->close();
    // setClips(2) gave one chip, so this makes two. The new chip's remove button is enabled even
    // though chip 0's was disabled by the busy state.
    panel.addChip();
    QCOMPARE(ui.chips()->count(), 2);
    QVERIFY(ui.chips()->minusButton(1)->isEnabled());

    // Not busy any more: Add Context is enabled even without clips, and then beeps.
    panel.setClipItems({}, std::nullopt);
    panel.setBusy(false);
    QVERIFY(!ui.spinner()->isVisible());
    QVERIFY(!ui.input()->isReadOnly());
    QVERIFY(ui.addContextButton()->isEnabled());
    QVERIFY(ui.askButton()->isEnabled());
    // Add Context with no clips beeps. This is the first beep in the test, so the count is exactly
    // 1.
    ui.addContextButton()->click();
    QCOMPARE(desk.beeper.count, 1);
}

// Columns: typed text, chips given as clip indices in row order, whether one history turn is
// selected, whether Ask (history only) is pressed instead of Submit, the prompt expected in the
// request, and the clip texts expected in the same order.
void TestPromptPanel::submit_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QList<int>>("chips");
    QTest::addColumn<bool>("withTurn");
    QTest::addColumn<bool>("ask");
    QTest::addColumn<QString>("prompt");
    QTest::addColumn<QStringList>("clipTexts");

    // An empty prompt still produces one submission, with an empty prompt string; submit expects
    // exactly one request for every row.
    QTest::newRow("empty prompt") << QString() << QList<int>{} << false << false << QString() << QStringList{};
    // White space alone trims to an empty prompt.
    QTest::newRow("white space only") << QStringLiteral(" \n\t \n") << QList<int>{} << false << false << QString()
                                      << QStringList{};
    // Only the outer white space goes: "\n  fix\nthis  \n" is sent as "fix\nthis".
    QTest::newRow("trimmed at both ends, inner breaks kept")
        << QStringLiteral("\n  fix\nthis  \n") << QList<int>{} << false << true << QStringLiteral("fix\nthis")
        << QStringList{};
    // The clips follow chip order and keep duplicates: chips {2, 0, 2} send clip 2, clip 0, clip
    // 2.
    QTest::newRow("chips in row order, twice the same clip")
        << QStringLiteral("go") << QList<int>{2, 0, 2} << true << false << QStringLiteral("go")
        << QStringList{QStringLiteral("clip 2"), QStringLiteral("clip 0"), QStringLiteral("clip 2")};
}

void TestPromptPanel::submit()
{
    QFETCH(QString, typed);
    QFETCH(QList<int>, chips);
    QFETCH(bool, withTurn);
    QFETCH(bool, ask);
    QFETCH(QString, prompt);
    QFETCH(QStringList, clipTexts);

    // Builds three clips and sets the chips straight from the row's list, skipping the default
    // selection.
    Desk desk;
    PromptPanel &panel = desk.panel;
    const test::PanelParts &ui = desk.ui;
    QList<ClipItem> items;
    for (int i = 0; i < 3; ++i)
        items.append(textClip(QStringLiteral("clip %1").arg(i)));
    panel.setClipItems(items, chips);
    QVERIFY(desk.show());
    ui.input()->setPromptText(typed);
    // The toggle selects the row under the cursor, the assistant's "answer", and the button label
    // then shows the count.
    if (withTurn) {
        panel.toggleHistoryPopover();
        QTRY_VERIFY(ui.historyPopover()->isShown());
        desk.historyList()->toggleSelectionAtCursor();
        QCOMPARE(ui.historyButton()->text(), QStringLiteral("Chat History (1)"));
    }

    (ask ? ui.askButton() : ui.submitButton())->click();

    QCOMPARE(desk.submissions.size(), 1);
    const Submission &sent = desk.submissions.first();
    QCOMPARE(sent.prompt, prompt);
    QStringList sentTexts;
    for (const ClipItem &clip : sent.clips)
        sentTexts.append(clip.content.value_or(QString()));
    QCOMPARE(sentTexts, clipTexts);
    QCOMPARE(sent.turns.size(), withTurn ? 1 : 0);
    if (withTurn)
        QCOMPARE(sent.turns.first().text, QStringLiteral("answer"));
    QCOMPARE(sent.mode, ask ? SubmitMode::historyOnly : SubmitMode::pasteAndClipboard);

    // Submitting sets busy, flags the next opening to reset to the default selection, and clears
    // the chosen history turns along with the count in the button label.
    QVERIFY(panel.isBusy());
    QVERIFY(panel.contextSelection().resetToDefaultNextOpen());
    QVERIFY(panel.contextSelection().lastSelectionWasAutoSeed());
    QVERIFY(panel.selectedHistoryTurns().isEmpty());
    QCOMPARE(ui.historyButton()->text(), QStringLiteral("Chat History"));
    // Text, chips and window stay; the request runner decides.
    QCOMPARE(ui.input()->toPlainText(), typed);
    QCOMPARE(ui.chips()->count(), chips.size());
    QVERIFY(panel.isVisible());

    // A second submission while the first runs is ignored.
    panel.submit(SubmitMode::pasteAndClipboard);
    QCOMPARE(desk.submissions.size(), 1);
}

// Even with no receiver for the submit signal, submit still enters the busy state and disables the
// Submit button.
void TestPromptPanel::submitWithoutCallbackStillMarksBusy()
{
    Desk desk;
    // Only the Desk's recording connection is removed; the cancel and clear connections stay.
    QObject::disconnect(desk.submitConnection);
    desk.panel.submit(SubmitMode::historyOnly);
    QVERIFY(desk.panel.isBusy());
    QVERIFY(!desk.ui.submitButton()->isEnabled());
}

// While idle, Escape does not emit a cancel. It hides the panel and resets the prompt, chips,
// context selection and history choice, and closes the history list.
void TestPromptPanel::cancelWhileIdleClearsAndHides()
{
    Desk desk;
    PromptPanel &panel = desk.panel;
    const test::PanelParts &ui = desk.ui;
    desk.setClips(3);
    // Three clips with the default selection give one chip; addChip makes two, so the reset has
    // chips to remove.
    panel.addChip();
    QVERIFY(desk.show());
    ui.input()->setPromptText(QStringLiteral("draft"));
    panel.toggleHistoryPopover();
    QTRY_VERIFY(ui.historyPopover()->isShown());
    desk.historyList()->toggleSelectionAtCursor();
    QCOMPARE(panel.selectedHistoryTurns().size(), 1);

    QTest::keyClick(ui.input(), Qt::Key_Escape);

    QCOMPARE(desk.cancels, 0);
    QVERIFY(!panel.isVisible());
    QVERIFY(ui.input()->toPlainText().isEmpty());
    // The clear cannot be undone: no undo step is left in the input's document.
    QVERIFY(!ui.input()->document()->isUndoAvailable());
    QCOMPARE(ui.chips()->count(), 0);
    QVERIFY(panel.contextSelection().selectedContextIndices().isEmpty());
    QVERIFY(panel.contextSelection().previousSelectedIDs().isEmpty());
    QVERIFY(panel.selectedHistoryTurns().isEmpty());
    QCOMPARE(ui.historyButton()->text(), QStringLiteral("Chat History"));
    QVERIFY(panel.contextSelection().resetToDefaultNextOpen());
    QVERIFY(panel.contextSelection().lastSelectionWasAutoSeed());
    QVERIFY(!ui.historyPopover()->isShown());
}

// The caret column gives the cursor position, with -1 meaning the end of the text. The effect
// column names the outcome that keyMap checks.
void TestPromptPanel::keyMap_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("caret"); // -1: at the end
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<QString>("effect");

    // 12 characters: position 0 is the start of "first", and -1 becomes 12, the end of "second".
    const QString twoLines = QStringLiteral("first\nsecond");
    using M = Qt::KeyboardModifiers;
    QTest::newRow("Ctrl+Return submits") << twoLines << 0 << int(Qt::Key_Return) << M(Qt::ControlModifier)
                                         << QStringLiteral("submit");
    QTest::newRow("Shift+Return asks") << twoLines << 0 << int(Qt::Key_Return) << M(Qt::ShiftModifier)
                                       << QStringLiteral("ask");
    // Plain Return, and Return with Alt, Meta or Shift+Alt, inserts a line break at the caret. At
    // position 0 the text becomes "\nfirst\nsecond".
    QTest::newRow("Return breaks the line") << twoLines << 0 << int(Qt::Key_Return) << M() << QStringLiteral("newline");
    QTest::newRow("Alt+Return breaks the line")
        << twoLines << 0 << int(Qt::Key_Return) << M(Qt::AltModifier) << QStringLiteral("newline");
    QTest::newRow("Super+Return breaks the line")
        << twoLines << 0 << int(Qt::Key_Return) << M(Qt::MetaModifier) << QStringLiteral("newline");
    QTest::newRow("Shift+Alt+Return breaks the line")
        << twoLines << 0 << int(Qt::Key_Return) << M(Qt::ShiftModifier | Qt::AltModifier) << QStringLiteral("newline");
    // Up leaves the text only from the first line; from the second line it moves the caret as
    // usual.
    QTest::newRow("Up on the first line toggles history")
        << twoLines << 0 << int(Qt::Key_Up) << M() << QStringLiteral("history");
    QTest::newRow("Up on the second line moves the caret")
        << twoLines << -1 << int(Qt::Key_Up) << M() << QStringLiteral("caret");
    // Down on the last line opens the context list of the last chip, which is chip 1 showing clip
    // 1.
    QTest::newRow("Down on the last line opens the last chip's list")
        << twoLines << -1 << int(Qt::Key_Down) << M() << QStringLiteral("context");
    QTest::newRow("Down on the first line moves the caret")
        << twoLines << 0 << int(Qt::Key_Down) << M() << QStringLiteral("caret");
    // Right opens saved prompts only when the caret is already at the end of the text.
    QTest::newRow("Right at the end opens saved prompts")
        << twoLines << -1 << int(Qt::Key_Right) << M() << QStringLiteral("saved");
    QTest::newRow("Right inside the text moves the caret")
        << twoLines << 0 << int(Qt::Key_Right) << M() << QStringLiteral("caret");
    QTest::newRow("Ctrl+S adds a chip") << twoLines << 0 << int(Qt::Key_S) << M(Qt::ControlModifier)
                                        << QStringLiteral("add chip");
    QTest::newRow("Ctrl+D removes the last chip")
        << twoLines << 0 << int(Qt::Key_D) << M(Qt::ControlModifier) << QStringLiteral("remove chip");
    QTest::newRow("Ctrl+H toggles history") << twoLines << 0 << int(Qt::Key_H) << M(Qt::ControlModifier)
                                            << QStringLiteral("history");
    QTest::newRow("Ctrl+Y asks to clear the history")
        << twoLines << 0 << int(Qt::Key_Y) << M(Qt::ControlModifier) << QStringLiteral("clear alert");
    QTest::newRow("Escape clears and hides") << twoLines << 0 << int(Qt::Key_Escape) << M() << QStringLiteral("hide");
}

// Each row starts with two chips and a caret placed in the two-line text, sends one key, and
// checks the named effect. It also checks that nothing else changed: no stray submission, no
// history list, the chip count, and no beep.
void TestPromptPanel::keyMap()
{
    QFETCH(QString, text);
    QFETCH(int, caret);
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(QString, effect);

    Desk desk;
    PromptPanel &panel = desk.panel;
    const test::PanelParts &ui = desk.ui;
    desk.setClips(3);
    panel.addChip(); // chips on clips 0 and 1
    QVERIFY(desk.show());
    PromptInput *input = ui.input();
    input->setPromptText(text);
    QTextCursor cursor = input->textCursor();
    // A caret of -1 is turned into text.size(), which is 12 for the two-line text.
    cursor.setPosition(caret < 0 ? int(text.size()) : caret);
    input->setTextCursor(cursor);
    // Kept for the "caret" rows, which only require the caret to have moved.
    const int before = input->textCursor().position();

    QTest::keyClick(input, Qt::Key(key), modifiers);
    // Lets work queued by the key, such as a popover opening, run before the checks.
    QCoreApplication::processEvents();

    const bool textKept = input->toPlainText() == text;
    if (effect == QLatin1String("submit") || effect == QLatin1String("ask")) {
        QCOMPARE(desk.submissions.size(), 1);
        QCOMPARE(desk.submissions.first().mode,
                 effect == QLatin1String("ask") ? SubmitMode::historyOnly : SubmitMode::pasteAndClipboard);
        QVERIFY(textKept);
    } else {
        QVERIFY(desk.submissions.isEmpty());
    }
    if (effect == QLatin1String("newline")) {
        QCOMPARE(input->toPlainText(), QStringLiteral("\nfirst\nsecond"));
    } else if (effect == QLatin1String("caret")) {
        QVERIFY(textKept);
        QVERIFY(input->textCursor().position() != before);
    } else if (effect == QLatin1String("history")) {
        QTRY_VERIFY(ui.historyPopover()->isShown());
    } else if (effect == QLatin1String("context")) {
        QVERIFY(ui.contextPopover()->isShown());
        auto *list = qobject_cast<ContextListVC *>(ui.contextPopover()->contentWidget());
        QVERIFY(list);
        QCOMPARE(list->table()->selectedRow(), 1); // the last chip's clip
    } else if (effect == QLatin1String("saved")) {
        QVERIFY(ui.savedPopover()->isShown());
    } else if (effect == QLatin1String("add chip")) {
        QCOMPARE(ui.chips()->count(), 3);
    } else if (effect == QLatin1String("remove chip")) {
        QCOMPARE(ui.chips()->count(), 1);
    } else if (effect == QLatin1String("clear alert")) {
        QVERIFY(ui.clearChatHistoryAlert());
        QVERIFY(textKept);
    } else if (effect == QLatin1String("hide")) {
        QVERIFY(!panel.isVisible());
    }
    // Only the history rows may leave the history list open.
    if (effect != QLatin1String("history"))
        QVERIFY(!ui.historyPopover()->isShown());
    // The chip count stays at 2 except when a chip is added (3), removed (1), or the panel is
    // hidden, which resets the chips.
    if (effect != QLatin1String("add chip") && effect != QLatin1String("remove chip") && effect != QLatin1String("hide"))
        QCOMPARE(ui.chips()->count(), 2);
    // No key in the table beeps, including the row that opens the last chip's list.
    QCOMPARE(desk.beeper.count, 0);
}

// The same shortcuts work when sent to the panel itself with the input unfocused: add and remove
// chip, the clear alert, history, Ask, and Escape as cancel and then as hide.
void TestPromptPanel::panelKeysWorkWithTheFocusOutsideTheInput()
{
    Desk desk;
    PromptPanel &panel = desk.panel;
    const test::PanelParts &ui = desk.ui;
    desk.setClips(3);
    QVERIFY(desk.show());
    ui.input()->setPromptText(QStringLiteral("kept"));
    ui.input()->clearFocus();
    QVERIFY(!ui.input()->hasFocus());

    QTest::keyClick(&panel, Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(ui.chips()->count(), 2);
    QTest::keyClick(&panel, Qt::Key_D, Qt::ControlModifier);
    QCOMPARE(ui.chips()->count(), 1);
    QTest::keyClick(&panel, Qt::Key_Y, Qt::ControlModifier);
    QVERIFY(ui.clearChatHistoryAlert());
    // The alert takes activation, so after rejecting it the test waits for it to go and for the
    // panel to be active again before the next key.
    ui.clearChatHistoryAlert()->reject();
    QTRY_VERIFY(!ui.clearChatHistoryAlert());
    QVERIFY(QTest::qWaitForWindowActive(&panel, test::testDeadlineMs()));
    QTest::keyClick(&panel, Qt::Key_H, Qt::ControlModifier);
    QTRY_VERIFY(ui.historyPopover()->isShown());
    ui.historyPopover()->close();
    QVERIFY(QTest::qWaitForWindowActive(&panel, test::testDeadlineMs()));
    // Closing the history list gives focus back to the input (see the history button test), so
    // focus is cleared again to keep Shift+Return off the input.
    ui.input()->clearFocus();
    QTest::keyClick(&panel, Qt::Key_Return, Qt::ShiftModifier);
    QCOMPARE(desk.submissions.size(), 1);
    QCOMPARE(desk.submissions.first().mode, SubmitMode::historyOnly);
    QCOMPARE(desk.submissions.first().prompt, QStringLiteral("kept"));
    // The Ask just sent left the panel busy, so Escape cancels. Once busy is cleared, the next
    // Escape hides the panel.
    QTest::keyClick(&panel, Qt::Key_Escape);
    QCOMPARE(desk.cancels, 1);
    panel.setBusy(false);
    QTest::keyClick(&panel, Qt::Key_Escape);
    QVERIFY(!panel.isVisible());
    QCOMPARE(desk.beeper.count, 0);
}

// The press that closes the history list must not reopen it on the release, and focus returns to
// the input. Ctrl+H toggles the same way.
void TestPromptPanel::historyButtonClosesItsOwnPopoverAndReopensOnTheNextPress()
{
    Desk desk;
    PromptPanel &panel = desk.panel;
    const test::PanelParts &ui = desk.ui;
    QVERIFY(desk.show());
    NonDraggingButton *button = ui.historyButton();
    QTest::mouseClick(button, Qt::LeftButton);
    QTRY_VERIFY(ui.historyPopover()->isShown());

    // A real click: the button acts on the release, which comes in a later turn of the event
    // loop than the press that closed the popover.
    QTest::mousePress(button, Qt::LeftButton);
    // The press alone is enough to close the list.
    QVERIFY(!ui.historyPopover()->isShown());
    QTest::qWait(50);
    QTest::mouseRelease(button, Qt::LeftButton);
    QTest::qWait(50);
    // The release comes a later event-loop turn after the press and still leaves the list closed.
    QVERIFY(!ui.historyPopover()->isShown());
    QCOMPARE(panel.focusWidget(), ui.input());

    QTest::mouseClick(button, Qt::LeftButton);
    QTRY_VERIFY(ui.historyPopover()->isShown());
    QCOMPARE(desk.beeper.count, 0);

    // Ctrl+H closes it too, and the next Ctrl+H opens it again.
    panel.toggleHistoryPopover();
    QVERIFY(!ui.historyPopover()->isShown());
    // Lets the turn that closed the list pass before toggling again, the same gap
    // historyInsertAndSelection leaves before reopening.
    QCoreApplication::processEvents();
    panel.toggleHistoryPopover();
    QTRY_VERIFY(ui.historyPopover()->isShown());
}

// A click in the panel closes any open popover and is still handled normally. A click in the input
// places the caret; a click on the bare background returns focus to the input.
void TestPromptPanel::clicksInThePanelPutThePopoversAway()
{
    Desk desk;
    PromptPanel &panel = desk.panel;
    const test::PanelParts &ui = desk.ui;
    desk.setClips(2);
    QVERIFY(desk.show());
    PromptInput *input = ui.input();
    input->setPromptText(QStringLiteral("a long enough first line"));

    // A click into the input closes the history list and still places the caret.
    panel.toggleHistoryPopover();
    QTRY_VERIFY(ui.historyPopover()->isShown());
    QTextCursor end = input->textCursor();
    end.movePosition(QTextCursor::End);
    // Clicks the centre of the caret rectangle at the end of the text, so a handled click leaves
    // the caret at the end.
    QTest::mouseClick(input->viewport(), Qt::LeftButton, {}, input->cursorRect(end).center());
    QVERIFY(!ui.historyPopover()->isShown());
    // The caret ends at the end with no selection, so the closing click was not swallowed.
    QCOMPARE(input->textCursor().position(), int(input->toPlainText().size()));
    QVERIFY(!input->textCursor().hasSelection());

    // A click on the background closes the context list and gives the input the keyboard.
    QTest::qWait(20);
    ui.chips()->chipButton(0)->click();
    QVERIFY(ui.contextPopover()->isShown());
    // A point 4 pixels in from the left at half height. The childAt check proves it hits no child
    // widget, so the click lands on the panel's own background.
    const QPoint background(4, panel.height() / 2);
    QCOMPARE(panel.childAt(background), nullptr);
    QTest::mouseClick(&panel, Qt::LeftButton, {}, background);
    QVERIFY(!ui.contextPopover()->isShown());
    QTRY_COMPARE(QApplication::focusWidget(), input);
}

// history picks the history list or the saved-prompts list; absent builds the Desk without any
// sources instead of giving empty lists.
void TestPromptPanel::missingOrEmptyProvidersBeep_data()
{
    QTest::addColumn<bool>("history");
    QTest::addColumn<bool>("absent");
    QTest::newRow("history provider absent") << true << true;
    QTest::newRow("no history turns") << true << false;
    QTest::newRow("saved prompts provider absent") << false << true;
    QTest::newRow("no saved prompts") << false << false;
}

void TestPromptPanel::missingOrEmptyProvidersBeep()
{
    QFETCH(bool, history);
    QFETCH(bool, absent);
    // !absent maps "provider absent" to a Desk built with a default PopoverSources.
    Desk desk(!absent);
    PromptPanel &panel = desk.panel;
    const test::PanelParts &ui = desk.ui;
    // Both lists are emptied so that, when providers do exist, they return nothing.
    desk.history.clear();
    desk.savedPrompts.clear();
    QVERIFY(desk.show());
    if (history)
        panel.toggleHistoryPopover();
    else
        panel.showSavedPromptsPopover();
    QCoreApplication::processEvents();
    // In all four rows, exactly one beep and no popover opens.
    QCOMPARE(desk.beeper.count, 1);
    QVERIFY(!ui.historyPopover()->isShown());
    QVERIFY(!ui.savedPopover()->isShown());
}

// The selection from 8 to 9 covers the "X" in "Please: X!". Down then Return picks row 1,
// "Translate to French.", which replaces the X. The popover then closes and focus returns to the
// input.
void TestPromptPanel::savedPromptInsertsAtTheSelection()
{
    Desk desk;
    const test::PanelParts &ui = desk.ui;
    QVERIFY(desk.show());
    ui.input()->setPromptText(QStringLiteral("Please: X!"));
    QTextCursor cursor = ui.input()->textCursor();
    cursor.setPosition(8);
    cursor.setPosition(9, QTextCursor::KeepAnchor);
    ui.input()->setTextCursor(cursor);

    ui.savedPromptsButton()->click();
    QVERIFY(ui.savedPopover()->isShown());
    auto *list = qobject_cast<SavedPromptsVC *>(ui.savedPopover()->contentWidget());
    QVERIFY(list);
    QTest::keyClick(list->table(), Qt::Key_Down);
    QTest::keyClick(list->table(), Qt::Key_Return);

    QCOMPARE(ui.input()->toPlainText(), QStringLiteral("Please: Translate to French.!"));
    QVERIFY(!ui.savedPopover()->isShown());
    QTRY_COMPARE(QApplication::focusWidget(), ui.input());
    // One undo step takes the insert back.
    ui.input()->undo();
    // The undo brings back the original text, including the replaced "X", so the replacement
    // counts as a single step.
    QCOMPARE(ui.input()->toPlainText(), QStringLiteral("Please: X!"));
}

// The input holds 1,900 "h" plus 1,950 "t", 3,850 ASCII bytes, with the caret between them.
// Inserting the 200-byte saved prompt there keeps only 150 bytes, since 4,000 minus 3,850 is 150,
// and the tail stays whole after the inserted part.
void TestPromptPanel::insertOverTheBudgetLosesOnlyTheEndOfTheInsert()
{
    Desk desk;
    PromptPanel &panel = desk.panel;
    const test::PanelParts &ui = desk.ui;
    desk.savedPrompts = {QStringLiteral("x").repeated(200)};
    QVERIFY(desk.show());
    PromptInput *input = ui.input();
    const QString head = QStringLiteral("h").repeated(1900);
    const QString tail = QStringLiteral("t").repeated(1950);
    input->setPromptText(head + tail);
    QTextCursor cursor = input->textCursor();
    cursor.setPosition(int(head.size()));
    input->setTextCursor(cursor);

    panel.showSavedPromptsPopover();
    auto *list = qobject_cast<SavedPromptsVC *>(ui.savedPopover()->contentWidget());
    QVERIFY(list);
    // The only saved prompt is the current row, so Return inserts it without any cursor movement.
    QTest::keyClick(list->table(), Qt::Key_Return);

    // 3,850 bytes of the user's own text stay; of the insert, what fits in 4,000 bytes.
    QCOMPARE(input->toPlainText(), head + QStringLiteral("x").repeated(150) + tail);
    // The caret lands after the part that fit: 1,900 + 150 = 2,050.
    QCOMPARE(input->textCursor().position(), int(head.size()) + 150);
    QCOMPARE(input->toolTip(), QStringLiteral("Prompt input is capped at roughly 1000 tokens. Put long source "
                                              "material in clipboard context."));
    // One undo removes the cut-down insert, leaving head + tail.
    input->undo();
    QCOMPARE(input->toPlainText(), head + tail);
}

// The history list opens with its cursor on row 1. Toggling there, moving up and toggling again
// selects both turns, and the button shows "(2)". Return then inserts the turn under the cursor,
// row 0 "question", over the input's full selection "ab". The two chosen turns survive the insert,
// and the next opening shows them selected.
void TestPromptPanel::historyInsertAndSelection()
{
    Desk desk;
    PromptPanel &panel = desk.panel;
    const test::PanelParts &ui = desk.ui;
    QVERIFY(desk.show());
    ui.input()->setPromptText(QStringLiteral("ab"));
    ui.input()->selectAll();
    panel.toggleHistoryPopover();
    QTRY_VERIFY(ui.historyPopover()->isShown());
    ChatHistoryVC *list = desk.historyList();
    QCOMPARE(list->cursorRow(), 1);
    list->toggleSelectionAtCursor();
    list->moveCursor(-1);
    list->toggleSelectionAtCursor();
    QCOMPARE(ui.historyButton()->text(), QStringLiteral("Chat History (2)"));
    QCOMPARE(panel.selectedHistoryTurns().size(), 2);

    // The insert replaces the input's selection and the edit puts the list away.
    QTest::keyClick(list->table(), Qt::Key_Return);
    QCOMPARE(ui.input()->toPlainText(), QStringLiteral("question"));
    QTRY_VERIFY(!ui.historyPopover()->isShown());
    QCOMPARE(panel.selectedHistoryTurns().size(), 2);

    // The next opening (after the turn that closed the list) shows the chosen turns selected.
    QCoreApplication::processEvents();
    panel.toggleHistoryPopover();
    QTRY_VERIFY(ui.historyPopover()->isShown());
    QCOMPARE(desk.historyList()->table()->selectionModel()->selectedRows().size(), 2);
}

// While busy, inserting from either list beeps and leaves the prompt text unchanged. Moving in the
// history list and copying its preview still work, and the copy puts one item on the pasteboard.
void TestPromptPanel::insertWhileBusyBeepsAndKeepsThePrompt()
{
    Desk desk;
    PromptPanel &panel = desk.panel;
    const test::PanelParts &ui = desk.ui;
    QVERIFY(desk.show());
    ui.input()->setPromptText(QStringLiteral("asked"));
    panel.setBusy(true);

    panel.toggleHistoryPopover();
    QTRY_VERIFY(ui.historyPopover()->isShown());
    ChatHistoryVC *list = desk.historyList();
    list->insertTurn(0);
    QCOMPARE(desk.beeper.count, 1);
    QCOMPARE(ui.input()->toPlainText(), QStringLiteral("asked"));
    // Browsing and copying go on.
    QTest::qWait(20);
    QVERIFY(ui.historyPopover()->isShown());
    list->moveCursor(-1);
    list->copyPreviewText();
    QCOMPARE(desk.pasteboard.items().size(), 1);

    panel.showSavedPromptsPopover();
    auto *saved = qobject_cast<SavedPromptsVC *>(ui.savedPopover()->contentWidget());
    QVERIFY(saved);
    QTest::keyClick(saved->table(), Qt::Key_Return);
    QCOMPARE(desk.beeper.count, 2);
    QCOMPARE(ui.input()->toPlainText(), QStringLiteral("asked"));
}

// button indexes the alert's button titles: 0 is Clear, 1 is Cancel.
void TestPromptPanel::clearChatHistory_data()
{
    QTest::addColumn<int>("button");
    QTest::addColumn<bool>("cleared");
    QTest::newRow("Clear") << 0 << true;
    QTest::newRow("Cancel") << 1 << false;
}

void TestPromptPanel::clearChatHistory()
{
    QFETCH(int, button);
    QFETCH(bool, cleared);
    Desk desk;
    PromptPanel &panel = desk.panel;
    const test::PanelParts &ui = desk.ui;
    QVERIFY(desk.show());
    panel.toggleHistoryPopover();
    QTRY_VERIFY(ui.historyPopover()->isShown());
    desk.historyList()->toggleSelectionAtCursor();

    panel.confirmClearChatHistory();
    // A QPointer becomes null when the alert is destroyed, which the QTRY_VERIFY below waits for.
    QPointer<Alert> alert = ui.clearChatHistoryAlert();
    QVERIFY(alert);
    QCOMPARE(alert->title(), QStringLiteral("Clear all chat history?"));
    QCOMPARE(alert->informativeText(),
             QStringLiteral("This removes all user/assistant turns from Chat History. This cannot be undone."));
    QCOMPARE(alert->buttonTitles(), (QStringList{QStringLiteral("Clear"), QStringLiteral("Cancel")}));
    const QList<QPushButton *> buttons = alert->findChildren<QPushButton *>();
    // Clicks the push button whose text matches the chosen title; the other button is left alone.
    for (QPushButton *b : buttons) {
        if (b->text() == alert->buttonTitles().at(button))
            b->click();
    }

    QTRY_VERIFY(!alert);
    QCOMPARE(desk.historyClears, cleared ? 1 : 0);
    // After Clear the history button is disabled and the list closes. After Cancel both stay as
    // they were.
    QCOMPARE(ui.historyButton()->isEnabled(), !cleared);
    QCOMPARE(ui.historyPopover()->isShown(), !cleared);
    // The chosen turns still go with the next request.
    QCOMPARE(panel.selectedHistoryTurns().size(), 1);

    // Never while a request runs.
    panel.setBusy(true);
    panel.confirmClearChatHistory();
    QVERIFY(!ui.clearChatHistoryAlert());
}

// showHistoryPopover never closes the list. On a hidden panel it does nothing and does not beep.
// On an open list it refreshes the rows in place and keeps the selected turns, with no closed
// signal emitted.
void TestPromptPanel::showHistoryOpensOrRefreshesAndNeverCloses()
{
    Desk desk;
    PromptPanel &panel = desk.panel;
    const test::PanelParts &ui = desk.ui;
    // Hidden: nothing opens.
    panel.showHistoryPopover();
    QTest::qWait(50);
    QVERIFY(!ui.historyPopover()->isShown());
    QCOMPARE(desk.beeper.count, 0);

    QVERIFY(desk.show());
    // Typed with key clicks so the input has undo steps for the clear below to drop.
    QTest::keyClicks(ui.input(), QStringLiteral("draft"));
    panel.showHistoryPopover();
    QTRY_VERIFY(ui.historyPopover()->isShown());
    QCOMPARE(desk.historyList()->items().size(), 2);
    desk.historyList()->toggleSelectionAtCursor();
    QCOMPARE(panel.selectedHistoryTurns().size(), 1);

    // Open already: it stays open and shows the new turns, with the selection kept.
    desk.history.append(turnOf(ChatTurn::Who::user, QStringLiteral("next question"), 12));
    desk.history.append(turnOf(ChatTurn::Who::assistant, QStringLiteral("next answer"), 13));
    // Counts closed signals to show the refresh does not close the list and open it again.
    QSignalSpy closings(ui.historyPopover(), &Popover::closed);
    // Clears the text and its undo steps but keeps the chosen history turn.
    panel.clearPromptKeepingHistory();
    QVERIFY(ui.input()->toPlainText().isEmpty());
    QVERIFY(!ui.input()->document()->isUndoAvailable());
    panel.showHistoryPopover();
    // The two turns appended above now appear, four rows in all.
    QTRY_COMPARE(desk.historyList()->items().size(), 4);
    QTest::qWait(50);
    QVERIFY(ui.historyPopover()->isShown());
    QCOMPARE(closings.count(), 0);
    // Still a single ChatHistoryVC under the popover, and one selected row.
    QCOMPARE(ui.historyPopover()->findChildren<ChatHistoryVC *>().size(), 1);
    QCOMPARE(desk.historyList()->table()->selectedItems().size(), 1);
    QCOMPARE(panel.selectedHistoryTurns().size(), 1);
}

// resetAfterAnswer hides the panel, empties the prompt, its undo steps and the chips, drops the
// chosen turns, and closes all three popovers. The next opening's default selection goes back to
// the newest clip, index 0, although the user's chip was on index 1.
void TestPromptPanel::resetAfterAnswerClearsAndPutsThePanelAway()
{
    Desk desk;
    PromptPanel &panel = desk.panel;
    const test::PanelParts &ui = desk.ui;
    QVERIFY(desk.show());
    QList<ClipItem> items{textClip(QStringLiteral("newest")), textClip(QStringLiteral("older"))};
    panel.setClipItems(items, QList<int>{1});
    panel.addChip();
    QTest::keyClicks(ui.input(), QStringLiteral("draft"));
    panel.toggleHistoryPopover();
    QTRY_VERIFY(ui.historyPopover()->isShown());
    desk.historyList()->toggleSelectionAtCursor();
    QCOMPARE(ui.historyButton()->title(), QStringLiteral("Chat History (1)"));

    panel.resetAfterAnswer();
    QVERIFY(!panel.isVisible());
    QVERIFY(ui.input()->toPlainText().isEmpty());
    QVERIFY(!ui.input()->document()->isUndoAvailable());
    QCOMPARE(ui.chips()->count(), 0);
    QVERIFY(panel.selectedHistoryTurns().isEmpty());
    QCOMPARE(ui.historyButton()->title(), QStringLiteral("Chat History"));
    QVERIFY(!ui.historyPopover()->isShown());
    QVERIFY(!ui.contextPopover()->isShown());
    QVERIFY(!ui.savedPopover()->isShown());
    // The next opening starts from the newest clip, not from the chips the user had.
    QCOMPARE(panel.defaultContextSelection(items), QList<int>{0});
}

// Chips track the context selection. Adding past the oldest clip beeps, and a new chip takes the
// clip after the last chip. pickContext retitles a chip and clears the auto-seed flag. Removing
// from no chips is silent. With no clips, a requested chip index is ignored and opening a chip's
// list beeps.
void TestPromptPanel::chipsFollowTheSelection()
{
    Desk desk;
    PromptPanel &panel = desk.panel;
    const test::PanelParts &ui = desk.ui;
    QList<ClipItem> items{textClip(QStringLiteral("a b\nc")), textClip(QStringLiteral("second")),
                          textClip(QStringLiteral("third"))};
    panel.setClipItems(items, QList<int>{0, 2});
    QCOMPARE(desk.chipTitles(), (QStringList{QStringLiteral("a·b⏎c"), QStringLiteral("third")}));
    const int twoChips = panel.height();

    // The last chip already shows the oldest clip.
    panel.addChip();
    QCOMPARE(desk.beeper.count, 1);
    // Leaves only chip 0, so the next addChip takes clip 1, "second".
    panel.removeChip(1);
    panel.addChip();
    QCOMPARE(desk.chipTitles(), (QStringList{QStringLiteral("a·b⏎c"), QStringLiteral("second")}));
    // The third chip takes clip 2; the panel then grows past its two-chip height, which QTRY waits
    // for.
    panel.addChip();
    QCOMPARE(desk.chipTitles().size(), 3);
    QTRY_VERIFY(panel.height() > twoChips);

    // pickContext takes the clip index first and the chip row second: chip 2 now shows clip 0.
    panel.pickContext(0, 2);
    QCOMPARE(desk.chipTitles().last(), QStringLiteral("a·b⏎c"));
    QVERIFY(!panel.contextSelection().lastSelectionWasAutoSeed());

    panel.removeLastChip();
    panel.removeLastChip();
    panel.removeLastChip();
    QCOMPARE(ui.chips()->count(), 0);
    // The fourth call finds no chips, and the beep count stays at the 1 from the refused add.
    panel.removeLastChip(); // nothing left: no beep
    QCOMPARE(desk.beeper.count, 1);

    // No clips: chip buttons off, a chip click beeps.
    panel.setClipItems({}, QList<int>{3});
    QCOMPARE(ui.chips()->count(), 0);
    panel.showContextPopover(0);
    QCOMPARE(desk.beeper.count, 2);
}

// The selection across openings follows the clip itself, not its index. It resets to the newest
// clip after a submission or setResetToDefaultNextOpen, and an opening after the last chip was
// removed shows no chips.
void TestPromptPanel::chipsAcrossOpenings()
{
    Desk desk;
    PromptPanel &panel = desk.panel;
    const test::PanelParts &ui = desk.ui;
    QList<ClipItem> items{textClip(QStringLiteral("newest")), textClip(QStringLiteral("older")),
                          textClip(QStringLiteral("oldest"))};
    // Mimics an opening: the current clips with the panel's own default selection.
    const auto open = [&] { panel.setClipItems(items, panel.defaultContextSelection(items)); };

    // First opening ever: one chip on the newest clip.
    open();
    QCOMPARE(desk.chipTitles(), QStringList{QStringLiteral("newest")});
    // The user picks another clip; a new clip arrives; the chip stays on the clip it showed.
    panel.pickContext(1, 0);
    // "older" moves from index 1 to index 2, yet the next opening keeps the chip on it.
    items.prepend(textClip(QStringLiteral("new arrival")));
    open();
    QCOMPARE(desk.chipTitles(), QStringList{QStringLiteral("older")});
    // After a submission the next opening starts again from the newest clip.
    panel.submit(SubmitMode::pasteAndClipboard);
    // Busy is cleared so the next calls behave as on an idle panel.
    panel.setBusy(false);
    items.prepend(textClip(QStringLiteral("after the answer")));
    open();
    QCOMPARE(desk.chipTitles(), QStringList{QStringLiteral("after·the·answer")});
    // Every chip removed: the next opening shows none.
    panel.removeLastChip();
    open();
    QCOMPARE(ui.chips()->count(), 0);
    // An answer was pasted: the newest clip again.
    panel.setResetToDefaultNextOpen();
    open();
    QCOMPARE(desk.chipTitles(), QStringList{QStringLiteral("after·the·answer")});
}

// As with the history button, the press that closes a chip's list must not reopen it on the
// release. Then Down and Return in the list retitle the chip to clip 1, close the list and return
// focus to the input, with no beep.
void TestPromptPanel::chipClosesItsOwnListAndPicksRetitle()
{
    Desk desk;
    const test::PanelParts &ui = desk.ui;
    desk.setClips(3);
    QVERIFY(desk.show());
    ChipButton *chip = ui.chips()->chipButton(0);
    QTest::mouseClick(chip, Qt::LeftButton);
    QVERIFY(ui.contextPopover()->isShown());

    // The press closes the list; the release, a turn later, must not open it again.
    QTest::mousePress(chip, Qt::LeftButton);
    QVERIFY(!ui.contextPopover()->isShown());
    QTest::qWait(50);
    QTest::mouseRelease(chip, Qt::LeftButton);
    QTest::qWait(50);
    QVERIFY(!ui.contextPopover()->isShown());

    QTest::mouseClick(chip, Qt::LeftButton);
    QVERIFY(ui.contextPopover()->isShown());
    auto *list = qobject_cast<ContextListVC *>(ui.contextPopover()->contentWidget());
    QVERIFY(list);
    // The list opens with the chip's own clip, row 0, selected.
    QCOMPARE(list->table()->selectedRow(), 0);
    QTest::keyClick(list->table(), Qt::Key_Down);
    QTest::keyClick(list->table(), Qt::Key_Return);
    QVERIFY(!ui.contextPopover()->isShown());
    QCOMPARE(desk.chipTitles(), QStringList{QStringLiteral("clip·1")});
    QTRY_COMPARE(QApplication::focusWidget(), ui.input());
    QCOMPARE(desk.beeper.count, 0);
}

// A separate PromptPanelSizeStore switching to the large size changes the shown panel at once:
// width 560, a 190-pixel input, and a height of at least 260. After the animation the top and left
// edges stay where they were. Switching back restores 420 and 128 with the top edge kept.
void TestPromptPanel::sizeChangeWhileVisibleKeepsTheTopEdge()
{
    Desk desk;
    PromptPanel &panel = desk.panel;
    const test::PanelParts &ui = desk.ui;
    QVERIFY(desk.show());
    panel.move(100, 150);
    const int top = panel.geometry().top();
    PromptPanelSizeStore store;
    store.setLarge(true);
    QCOMPARE(panel.width(), 560);
    QCOMPARE(ui.input()->height(), 190);
    QTRY_VERIFY(panel.height() >= 260);
    // Waits for the resize animation to finish before checking the geometry.
    QTest::qWait(300); // the animation's end
    QCOMPARE(panel.geometry().top(), top);
    QCOMPARE(panel.geometry().left(), 100);

    store.setLarge(false);
    QCOMPARE(panel.width(), 420);
    QTRY_COMPARE(ui.input()->height(), 128);
    QTest::qWait(300);
    QCOMPARE(panel.geometry().top(), top);
    QVERIFY(panel.height() <= 800);
}

// Shift+Meta+arrow moves the shown panel 30 pixels in the arrow's direction, and adding Alt
// changes neither the step nor the text. Meta alone does nothing. Another window of ours keeps its
// arrow keys, and a hidden panel does not move.
void TestPromptPanel::nudgeActsOnlyOnTheShownPanel()
{
    Desk desk;
    PromptPanel &panel = desk.panel;
    const test::PanelParts &ui = desk.ui;
    QVERIFY(desk.show());
    panel.move(300, 300);
    const QPoint start = panel.pos();

    QTest::keyClick(ui.input(), Qt::Key_Up, Qt::ShiftModifier | Qt::MetaModifier);
    QCOMPARE(panel.pos(), start + QPoint(0, -30));
    QTest::keyClick(ui.input(), Qt::Key_Right, Qt::ShiftModifier | Qt::MetaModifier | Qt::AltModifier);
    QCOMPARE(panel.pos(), start + QPoint(30, -30));
    QVERIFY(ui.input()->toPlainText().isEmpty());
    QTest::keyClick(ui.input(), Qt::Key_Up, Qt::MetaModifier);
    QCOMPARE(panel.pos(), start + QPoint(30, -30));

    // Another window of ours keeps its keys.
    KeyCounter other;
    other.show();
    // The key goes to KeyCounter, which sees one Up while the panel stays put.
    QTest::keyClick(&other, Qt::Key_Up, Qt::ShiftModifier | Qt::MetaModifier);
    QCOMPARE(other.presses, 1);
    QCOMPARE(panel.pos(), start + QPoint(30, -30));

    // A hidden panel stays where it is.
    panel.hide();
    QTest::keyClick(ui.input(), Qt::Key_Down, Qt::ShiftModifier | Qt::MetaModifier);
    QCOMPARE(panel.pos(), start + QPoint(30, -30));
}

// A drag that starts on the bare background moves the panel by the mouse's offset: (200, 200) plus
// (50, 20) gives (250, 220). A drag that starts on a button leaves the panel where it is.
void TestPromptPanel::dragOnTheBackgroundMovesThePanel()
{
    Desk desk;
    PromptPanel &panel = desk.panel;
    const test::PanelParts &ui = desk.ui;
    QVERIFY(desk.show());
    panel.move(200, 200);
    const QPoint grab(4, panel.height() / 2);
    // Confirms the grab point hits no child widget, so the press reaches the panel itself.
    QCOMPARE(panel.childAt(grab), nullptr);
    QTest::mousePress(&panel, Qt::LeftButton, {}, grab);
    QTest::mouseMove(&panel, grab + QPoint(50, 20));
    QTest::mouseRelease(&panel, Qt::LeftButton, {}, grab + QPoint(50, 20));
    QCOMPARE(panel.pos(), QPoint(250, 220));

    // A press on a button stays with the button.
    QTest::mousePress(ui.submitButton(), Qt::LeftButton);
    QTest::mouseMove(ui.submitButton(), QPoint(60, 30));
    QTest::mouseRelease(ui.submitButton(), Qt::LeftButton, {}, QPoint(60, 30));
    QCOMPARE(panel.pos(), QPoint(250, 220));
}

TALLOWICK_WIDGET_TEST_MAIN(TestPromptPanel)
#include "tst_promptpanel.moc"
