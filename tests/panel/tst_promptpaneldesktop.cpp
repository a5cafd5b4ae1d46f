#include "panel/PromptInput.h"
#include "panel/PromptPanel.h"
#include "platform/NotificationCenter.h"
#include "support/CountingBeeper.h"
#include "support/MemoryPasteboard.h"
#include "support/TestDeadline.h"
#include "support/TestFolders.h"
#include "support/KeyTarget.h"

#include "PanelParts.h"
#include "PanelTestMain.h"
#include "PanelTestSupport.h"

#include <QCursor>
#include <QProcess>
#include <QScreen>

using namespace tallowick;

// The panel on a real X server with a window manager: it appears at the pointer, whole on the
// screen, and the keyboard goes to its prompt.
class TestPromptPanelDesktop : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { test::useCleanTestFolders(); }
    void appearsAtThePointerWithTheKeyboard_data();
    void appearsAtThePointerWithTheKeyboard();
    void escapeInAListGivesTheKeyboardBackToThePrompt_data();
    void escapeInAListGivesTheKeyboardBackToThePrompt();
    void answerKeptInHistoryLeavesTheKeyboardWithAnotherProgram();
};

namespace {

// Keys as the user presses them, through the X server to whichever window has the keyboard.
void pressKeys(const QStringList &keys)
{
    QCOMPARE(QProcess::execute(QStringLiteral("xdotool"), QStringList{QStringLiteral("key")} + keys), 0);
}

} // namespace

void TestPromptPanelDesktop::appearsAtThePointerWithTheKeyboard_data()
{
    // The pointer as an offset from the available area's corners; the panel's expected
    // top-left likewise, with "right"/"bottom" meaning pushed inside from that edge.
    QTest::addColumn<QPoint>("fromTopLeft");
    QTest::addColumn<QPoint>("fromBottomRight");
    QTest::addColumn<bool>("pushedLeft");
    QTest::addColumn<bool>("pushedUp");
    QTest::newRow("middle") << QPoint(200, 150) << QPoint() << false << false;
    QTest::newRow("right edge") << QPoint() << QPoint(-40, -500) << true << false;
    QTest::newRow("bottom edge") << QPoint() << QPoint(-700, -20) << false << true;
    QTest::newRow("bottom-right corner") << QPoint() << QPoint(-5, -5) << true << true;
}

void TestPromptPanelDesktop::appearsAtThePointerWithTheKeyboard()
{
    QFETCH(QPoint, fromTopLeft);
    QFETCH(QPoint, fromBottomRight);
    QFETCH(bool, pushedLeft);
    QFETCH(bool, pushedUp);

    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    const QPoint pointer = fromBottomRight.isNull() ? available.topLeft() + fromTopLeft
                                                    : available.bottomRight() + fromBottomRight;
    QCursor::setPos(pointer);
    QTRY_COMPARE(QCursor::pos(), pointer);

    test::CountingBeeper beeper;
    test::MemoryPasteboard pasteboard;
    PromptPanel panel(beeper, pasteboard, NotificationCenter::instance());
    panel.showAtMouse();
    QTRY_VERIFY(panel.isVisible());
    QVERIFY(QTest::qWaitForWindowActive(&panel, test::testDeadlineMs()));

    // The window manager maps the panel inside a frame of its own; until it reports where that
    // frame is, Qt may give the panel's place inside the frame, (0,0). So the place is awaited.
    const QSize size = panel.frameGeometry().size();
    const QPoint expected(pushedLeft ? available.right() + 1 - size.width() : pointer.x(),
                          pushedUp ? available.bottom() + 1 - size.height() : pointer.y());
    QTRY_COMPARE(panel.frameGeometry().topLeft(), expected);
    QVERIFY(available.contains(panel.frameGeometry()));

    QCOMPARE(QApplication::activeWindow(), &panel);
    QCOMPARE(QApplication::focusWidget(), test::parts(panel).input());
    QCOMPARE(QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("q")}), 0);
    QTRY_COMPARE(test::parts(panel).input()->toPlainText(), QStringLiteral("q"));
}

void TestPromptPanelDesktop::escapeInAListGivesTheKeyboardBackToThePrompt_data()
{
    // The key that opens the list from the prompt, with the caret at the end of its only line.
    QTest::addColumn<QString>("openingKey");
    QTest::newRow("context list") << QStringLiteral("Down");
    QTest::newRow("chat history") << QStringLiteral("ctrl+h");
    QTest::newRow("saved prompts") << QStringLiteral("Right");
}

// Escape in a list closes its preview and the list; the draft, its chips and the panel stay, and
// the keyboard is back in the prompt.
void TestPromptPanelDesktop::escapeInAListGivesTheKeyboardBackToThePrompt()
{
    QFETCH(QString, openingKey);
    test::CountingBeeper beeper;
    test::MemoryPasteboard pasteboard;
    const QList<ChatTurn> turns = {test::turnOf(ChatTurn::Who::user, QStringLiteral("question")),
                                   test::turnOf(ChatTurn::Who::assistant, QStringLiteral("answer"))};
    PromptPanel panel(beeper, pasteboard, NotificationCenter::instance(),
                      PopoverSources{[turns] { return turns; }, [] { return QStringList{QStringLiteral("saved")}; }});
    panel.setHistoryAvailable(true);
    panel.setSavedPromptsAvailable(true);
    const QList<ClipItem> clips = {test::textClip(QStringLiteral("first clip")), test::textClip(QStringLiteral("second clip"))};
    panel.setClipItems(clips, QList<int>{0, 1});
    panel.showAtMouse();
    QTRY_VERIFY(panel.isVisible());
    QVERIFY(QTest::qWaitForWindowActive(&panel, test::testDeadlineMs()));
    const test::PanelParts ui(panel);
    pressKeys({QStringLiteral("d"), QStringLiteral("r"), QStringLiteral("a"), QStringLiteral("f"), QStringLiteral("t")});
    QTRY_COMPARE(ui.input()->toPlainText(), QStringLiteral("draft"));

    pressKeys({openingKey});
    Popover *list = openingKey == QStringLiteral("Down")   ? ui.contextPopover()
                    : openingKey == QStringLiteral("Right") ? ui.savedPopover()
                                                             : ui.historyPopover();
    QTRY_VERIFY(list->isShown());
    QTRY_VERIFY(list->isActiveWindow());
    pressKeys({QStringLiteral("Escape")});
    QTRY_VERIFY(!list->isShown());
    QTRY_COMPARE(QApplication::activeWindow(), &panel);
    QCOMPARE(QApplication::focusWidget(), ui.input());
    QVERIFY(panel.isVisible());
    QCOMPARE(ui.input()->toPlainText(), QStringLiteral("draft"));
    QCOMPARE(panel.contextSelection().selectedContextIndices(), (QList<int>{0, 1}));
    pressKeys({QStringLiteral("q")});
    QTRY_COMPARE(ui.input()->toPlainText(), QStringLiteral("draftq"));
}

// The user asked, then went to another program before the answer came: the chat history shows the
// answer beside the panel, and the keys typed go on landing in that program.
void TestPromptPanelDesktop::answerKeptInHistoryLeavesTheKeyboardWithAnotherProgram()
{
    test::CountingBeeper beeper;
    test::MemoryPasteboard pasteboard;
    QList<ChatTurn> turns = {test::turnOf(ChatTurn::Who::user, QStringLiteral("question"))};
    PromptPanel panel(beeper, pasteboard, NotificationCenter::instance(),
                      PopoverSources{[&turns] { return turns; }, {}});
    panel.setHistoryAvailable(true);
    panel.showAtMouse();
    QTRY_VERIFY(panel.isVisible());
    QVERIFY(QTest::qWaitForWindowActive(&panel, test::testDeadlineMs()));
    const test::PanelParts ui(panel);

    test::KeyTarget target(QStringLiteral(KEY_TARGET));
    QVERIFY(target.start());
    QCOMPARE(QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QString::number(target.window())}), 0);
    QTRY_COMPARE(QGuiApplication::applicationState(), Qt::ApplicationInactive);

    turns.append(test::turnOf(ChatTurn::Who::assistant, QStringLiteral("answer")));
    RequestView &view = panel;
    view.answerKeptInHistory();
    view.showHistoryPopover();
    QTRY_VERIFY(ui.historyPopover()->isShown());
    QVERIFY(QTest::qWaitForWindowExposed(ui.historyPopover(), test::testDeadlineMs()));
    pressKeys({QStringLiteral("a"), QStringLiteral("Return")});
    QTRY_COMPARE(target.keys().filter(QStringLiteral("press ")).size(), 2);
    QCOMPARE(QGuiApplication::applicationState(), Qt::ApplicationInactive);
    QVERIFY(ui.input()->toPlainText().isEmpty());
}

TALLOWICK_WIDGET_TEST_MAIN_ON(TestPromptPanelDesktop, "xcb")
#include "tst_promptpaneldesktop.moc"
