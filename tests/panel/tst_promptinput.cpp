/*
 * Tests PromptInput, a text edit that turns certain keys into Command values passed to its
 * onCommand callback, keeps its text within a size cap, and sets hint tool tips. Each test builds
 * a Fixture: the input inside a window that also carries QShortcuts for some of the same keys. A
 * key the input handles itself must therefore leave shortcutsFired at zero. setText places the
 * text and a selection before keys are sent. The size tests build long texts with letters, compare
 * against cuts at 4000 characters, and check the undo stack after cuts and the hint texts from
 * PromptTestTexts.
 */
#include "panel/PromptInput.h"
#include "support/TestDeadline.h"

#include "PanelTestMain.h"
#include "PromptTestTexts.h"

#include <QClipboard>
#include <QMimeData>
#include <QShortcut>
#include <QTextDocument>
#include <QVBoxLayout>

using namespace tallowick;
using namespace tallowick::test;

using Command = PromptInput::Command;

namespace {

// The input inside a panel-like window that also carries shortcuts for the panel's keys, as the
// panel does so that they work wherever the focus is.
struct Fixture {
    QWidget window;
    PromptInput *input = new PromptInput;
    // Commands in the order the input reported them.
    QList<Command> commands;
    // Counts activations of any window shortcut; each test expects zero.
    int shortcutsFired = 0;

    Fixture()
    {
        auto *layout = new QVBoxLayout(&window);
        layout->addWidget(input);
        // These keys overlap the input's own commands, so a key that slips past the input would
        // raise the count.
        for (const QKeySequence &keys : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_S),
                                         QKeySequence(Qt::CTRL | Qt::Key_Y), QKeySequence(Qt::CTRL | Qt::Key_Return),
                                         QKeySequence(Qt::SHIFT | Qt::Key_Return)}) {
            auto *shortcut = new QShortcut(keys, &window);
            QObject::connect(shortcut, &QShortcut::activated, [this] { ++shortcutsFired; });
        }
        // Records each command the input reports, in arrival order.
        input->onCommand = [this](Command command) { commands.append(command); };
        window.resize(420, 200);
        window.show();
        window.activateWindow();
        input->setFocus();
    }

    // Tests check this before sending keys, so a window that never becomes active within the
    // deadline stops the test early.
    bool ready() { return QTest::qWaitForWindowActive(&window, test::testDeadlineMs()); }

    void setText(const QString &text, int anchor, int position)
    {
        // The text is set first because setting it replaces the cursor; the anchor is then placed
        // and the position moved with KeepAnchor, which gives a selection when the two differ.
        input->setPromptText(text);
        QTextCursor cursor = input->textCursor();
        cursor.setPosition(anchor);
        cursor.setPosition(position, QTextCursor::KeepAnchor);
        input->setTextCursor(cursor);
    }
};

} // namespace

class TestPromptInput : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void keyMap_data();
    void keyMap();
    void arrowsLeaveTheTextOnlyFromItsEdges();
    void redoKeyClearsHistoryInsteadOfRedoing();
    void readOnlyKeepsCommandsAndBrowsing();
    void pasteIntoTheMiddleKeepsTheTextAfterIt_data();
    void pasteIntoTheMiddleKeepsTheTextAfterIt();
    void typingAtTheCapAddsNothing();
    void undoGetsPastAnEditTheBudgetCut();
    void aTextSetAsAWholeIsCutAndNotUndoable();
    void toolTipFollowsEveryEdit();
    void pasteTakesPlainTextOnly();
};

void TestPromptInput::keyMap_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("anchor");
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<QList<Command>>("commands");
    QTest::addColumn<QString>("after");

    const QString ab = QStringLiteral("ab");
    const QString twoLines = QStringLiteral("first\nsecond");
    const auto none = Qt::KeyboardModifiers();
    // The row helper uses one value for anchor and position, so its rows start with no selection;
    // the last row is written out to select 6 to 12.
    const auto row = [&](const char *name, const QString &text, int at, int key, Qt::KeyboardModifiers modifiers,
                         QList<Command> commands, const QString &after) {
        QTest::newRow(name) << text << at << at << key << modifiers << commands << after;
    };
    row("ctrl+return submits", ab, 1, Qt::Key_Return, Qt::ControlModifier, {Command::submit}, ab);
    // Enter on the keypad also carries KeypadModifier, and still submits.
    row("ctrl+enter submits", ab, 1, Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier, {Command::submit}, ab);
    row("shift+return asks", ab, 1, Qt::Key_Return, Qt::ShiftModifier, {Command::ask}, ab);
    // Return alone and with Alt, Meta or Shift+Alt inserts "\n"; only Ctrl alone or Shift alone
    // with Return gives a command.
    row("return breaks the line", ab, 1, Qt::Key_Return, none, {}, QStringLiteral("a\nb"));
    row("alt+return breaks the line", ab, 1, Qt::Key_Return, Qt::AltModifier, {}, QStringLiteral("a\nb"));
    row("super+return breaks the line", ab, 1, Qt::Key_Return, Qt::MetaModifier, {}, QStringLiteral("a\nb"));
    row("shift+alt+return breaks the line", ab, 1, Qt::Key_Return, Qt::ShiftModifier | Qt::AltModifier, {},
        QStringLiteral("a\nb"));
    row("escape cancels", ab, 1, Qt::Key_Escape, none, {Command::cancel}, ab);
    row("ctrl+s adds a chip", ab, 1, Qt::Key_S, Qt::ControlModifier, {Command::addChip}, ab);
    row("ctrl+d removes the last chip", ab, 1, Qt::Key_D, Qt::ControlModifier, {Command::removeLastChip}, ab);
    row("ctrl+h toggles the history", ab, 1, Qt::Key_H, Qt::ControlModifier, {Command::toggleHistory}, ab);
    row("ctrl+y clears the history", ab, 1, Qt::Key_Y, Qt::ControlModifier, {Command::clearChatHistory}, ab);
    // twoLines has 12 characters: 0 is the start, 8 lies inside "second", 12 is the end, 2 lies
    // inside "first" and 11 is one before the end.
    row("up at the start", twoLines, 0, Qt::Key_Up, none, {Command::historyFromFirstLine}, twoLines);
    row("up on the second line moves", twoLines, 8, Qt::Key_Up, none, {}, twoLines);
    row("down at the end", twoLines, 12, Qt::Key_Down, none, {Command::contextFromLastLine}, twoLines);
    row("down on the first line moves", twoLines, 2, Qt::Key_Down, none, {}, twoLines);
    row("right at the end", twoLines, 12, Qt::Key_Right, none, {Command::savedPromptsAtEnd}, twoLines);
    row("right before the end moves", twoLines, 11, Qt::Key_Right, none, {}, twoLines);
    // In an empty text, position 0 is also the end, so Right gives the command.
    row("right in an empty text", QString(), 0, Qt::Key_Right, none, {Command::savedPromptsAtEnd}, QString());
    // With Meta held, Up is left to the text edit and gives no command, even at position 0.
    row("super+up is the text edit's", twoLines, 0, Qt::Key_Up, Qt::MetaModifier, {}, twoLines);
    // The cursor sits at the end, but with a selection Right gives no command and leaves the text
    // unchanged.
    QTest::newRow("right with a selection up to the end")
        << twoLines << 6 << 12 << int(Qt::Key_Right) << none << QList<Command>() << twoLines;
}

void TestPromptInput::keyMap()
{
    QFETCH(QString, text);
    QFETCH(int, anchor);
    QFETCH(int, position);
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(QList<Command>, commands);
    QFETCH(QString, after);

    Fixture fixture;
    QVERIFY(fixture.ready());
    fixture.setText(text, anchor, position);
    QTest::keyClick(fixture.input, Qt::Key(key), modifiers);
    QCOMPARE(fixture.commands, commands);
    // The input keeps every one of these keys from the window's shortcuts.
    QCOMPARE(fixture.shortcutsFired, 0);
    QCOMPARE(fixture.input->toPlainText(), after);
    // QTextEdit normally inserts a U+2028 line separator on Shift+Return; here every line break
    // must be a paragraph break that reads as "\n".
    QVERIFY(!fixture.input->document()->toRawText().contains(QChar::LineSeparator));
}

void TestPromptInput::arrowsLeaveTheTextOnlyFromItsEdges()
{
    Fixture fixture;
    QVERIFY(fixture.ready());
    // The text is 22 characters long, with "second line" starting at 11; the cursor sits at 5.
    fixture.setText(QStringLiteral("first line\nsecond line"), 5, 5);

    // The first Up moves the cursor to 0 without a command; only the second, from position 0, asks
    // for history.
    QTest::keyClick(fixture.input, Qt::Key_Up);
    QCOMPARE(fixture.input->textCursor().position(), 0);
    QVERIFY(fixture.commands.isEmpty());
    QTest::keyClick(fixture.input, Qt::Key_Up);
    QCOMPARE(fixture.commands, QList<Command>{Command::historyFromFirstLine});

    fixture.commands.clear();
    // Position 15 lies inside the last line; the first Down moves to the end at 22, and only the
    // next Down gives the command.
    fixture.setText(fixture.input->toPlainText(), 15, 15);
    QTest::keyClick(fixture.input, Qt::Key_Down);
    QCOMPARE(fixture.input->textCursor().position(), 22);
    QVERIFY(fixture.commands.isEmpty());
    QTest::keyClick(fixture.input, Qt::Key_Down);
    QCOMPARE(fixture.commands, QList<Command>{Command::contextFromLastLine});
}

void TestPromptInput::redoKeyClearsHistoryInsteadOfRedoing()
{
    Fixture fixture;
    QVERIFY(fixture.ready());
    fixture.setText(QString(), 0, 0);
    QTest::keyClicks(fixture.input, QStringLiteral("abc"));
    fixture.input->undo();
    QCOMPARE(fixture.input->toPlainText(), QString());
    QVERIFY(fixture.input->document()->isRedoAvailable());

    // Ctrl+Y is taken as clearChatHistory even though a redo is available, and the text stays
    // empty, so no redo ran.
    QTest::keyClick(fixture.input, Qt::Key_Y, Qt::ControlModifier);
    QCOMPARE(fixture.commands, QList<Command>{Command::clearChatHistory});
    QCOMPARE(fixture.input->toPlainText(), QString());
    QCOMPARE(fixture.shortcutsFired, 0);
}

void TestPromptInput::readOnlyKeepsCommandsAndBrowsing()
{
    Fixture fixture;
    QVERIFY(fixture.ready());
    fixture.setText(QStringLiteral("one\ntwo"), 5, 5);
    fixture.input->setReadOnly(true);

    // In read-only mode, Return is not a command and neither key changes the text.
    QTest::keyClick(fixture.input, Qt::Key_Return);
    QTest::keyClick(fixture.input, Qt::Key_X);
    QCOMPARE(fixture.input->toPlainText(), QStringLiteral("one\ntwo"));
    // The insert reports false when it changes nothing.
    QVERIFY(!fixture.input->insertReplacingSelection(QStringLiteral("turn")));
    QCOMPARE(fixture.input->toPlainText(), QStringLiteral("one\ntwo"));

    // The first Up moves from 5 in "two" to 1 in "one", the second to 0, and only the third gives
    // historyFromFirstLine. Escape and Ctrl+H still give their commands.
    QTest::keyClick(fixture.input, Qt::Key_Up);
    QCOMPARE(fixture.input->textCursor().position(), 1);
    QTest::keyClick(fixture.input, Qt::Key_Up);
    QTest::keyClick(fixture.input, Qt::Key_Up);
    QTest::keyClick(fixture.input, Qt::Key_Escape);
    QTest::keyClick(fixture.input, Qt::Key_H, Qt::ControlModifier);
    QCOMPARE(fixture.commands,
             (QList<Command>{Command::historyFromFirstLine, Command::cancel, Command::toggleHistory}));
}

void TestPromptInput::pasteIntoTheMiddleKeepsTheTextAfterIt_data()
{
    QTest::addColumn<bool>("throughTheClipboard");
    QTest::newRow("inserted") << false;
    QTest::newRow("pasted with ctrl+v") << true;
}

void TestPromptInput::pasteIntoTheMiddleKeepsTheTextAfterIt()
{
    QFETCH(bool, throughTheClipboard);
    Fixture fixture;
    QVERIFY(fixture.ready());
    // 3990 bytes; the paste of 20 replaces 4 selected letters, so 14 of it fit.
    const QString before = letters(1000, u'h') + letters(2990, u't');
    // The selection covers the 4 characters at 1000 to 1003, the start of the second run.
    fixture.setText(before, 1000, 1004);
    const QString pasted = QStringLiteral("0123456789ABCDEFGHIJ");
    // The excess never enters the document: laying it out only to cut it is what makes a long
    // paste slow.
    int largestInsertion = 0;
    // The third argument of contentsChange is the number of characters added; the largest must be
    // 14, so the cut happens before any insertion.
    connect(fixture.input->document(), &QTextDocument::contentsChange, fixture.input,
            [&largestInsertion](int, int, int added) { largestInsertion = std::max(largestInsertion, added); });
    if (throughTheClipboard) {
        QGuiApplication::clipboard()->setText(pasted);
        QTest::keyClick(fixture.input, Qt::Key_V, Qt::ControlModifier);
    } else {
        QVERIFY(fixture.input->insertReplacingSelection(pasted));
    }

    // 3990 - 4 + 14 = 4000: the first 14 pasted characters fill the room, and 2990 - 4 = 2986 of
    // the second run remain.
    QCOMPARE(fixture.input->toPlainText(), letters(1000, u'h') + pasted.left(14) + letters(2986, u't'));
    // The cursor ends after the inserted part: 1000 + 14.
    QCOMPARE(fixture.input->textCursor().position(), 1014);
    QVERIFY(!fixture.input->textCursor().hasSelection());
    QCOMPARE(largestInsertion, 14);
    // One undo restores the 4 replaced characters as well, and redo gives the capped result again.
    fixture.input->undo();
    QCOMPARE(fixture.input->toPlainText(), before);
    fixture.input->redo();
    QCOMPARE(fixture.input->toPlainText(), letters(1000, u'h') + pasted.left(14) + letters(2986, u't'));
}

void TestPromptInput::typingAtTheCapAddsNothing()
{
    Fixture fixture;
    QVERIFY(fixture.ready());
    // 4000 characters, which fills the cap exactly.
    const QString full = letters(3999) + QStringLiteral("z");
    fixture.setText(full, 4000, 4000);
    QTest::keyClick(fixture.input, Qt::Key_X);
    QCOMPARE(fixture.input->toPlainText(), full);
    QCOMPARE(fixture.input->textCursor().position(), 4000);

    // The same full text with the cursor in the middle: neither X nor é, sent as text with no key
    // code, adds anything, and the tool tip shows the capped hint.
    fixture.setText(full, 10, 10);
    QTest::keyClick(fixture.input, Qt::Key_X);
    QTest::sendKeyEvent(QTest::Click, fixture.input, Qt::Key_unknown, QStringLiteral("é"), Qt::NoModifier);
    QCOMPARE(fixture.input->toPlainText(), full);
    QCOMPARE(fixture.input->textCursor().position(), 10);
    QCOMPARE(fixture.input->toolTip(), cappedHint);
}

void TestPromptInput::undoGetsPastAnEditTheBudgetCut()
{
    Fixture fixture;
    QVERIFY(fixture.ready());
    // An insertion with nothing selected: its cut is undone with it, in one step.
    const QString before = letters(3990);
    fixture.setText(before, 100, 100);
    // 3990 leaves room for 10, so only the first 10 of the 20 characters go in at 100.
    QVERIFY(fixture.input->insertReplacingSelection(QStringLiteral("0123456789ABCDEFGHIJ")));
    QCOMPARE(fixture.input->toPlainText(), before.left(100) + QStringLiteral("0123456789") + before.mid(100));
    fixture.input->undo();
    QCOMPARE(fixture.input->toPlainText(), before);

    // Keys typed up to the cap and past it: undo goes back past all of them.
    fixture.setText(before, 3990, 3990);
    // The ten typed letters bring the text to 4000, so the X after them is dropped.
    QTest::keyClicks(fixture.input, QStringLiteral("abcdefghij"));
    QTest::keyClick(fixture.input, Qt::Key_X);
    QCOMPARE(fixture.input->toPlainText(), before + QStringLiteral("abcdefghij"));
    // Up to 12 undos, stopping once the text is back; the typed keys may merge into fewer undo
    // steps, and the comparison after the loop checks that the start was reached.
    for (int i = 0; i < 12 && fixture.input->toPlainText() != before; ++i)
        fixture.input->undo();
    QCOMPARE(fixture.input->toPlainText(), before);
}

void TestPromptInput::aTextSetAsAWholeIsCutAndNotUndoable()
{
    Fixture fixture;
    QVERIFY(fixture.ready());
    QTest::keyClicks(fixture.input, QStringLiteral("typed"));
    // After 3998 characters only 2 are left, and the flag is two surrogate pairs, 4 UTF-16 units,
    // so the text stops before the flag rather than splitting it. The typed text before it also
    // leaves no undo step.
    fixture.input->setPromptText(letters(3998) + QStringLiteral("🇩🇪 tail"));
    QCOMPARE(fixture.input->toPlainText(), letters(3998));
    QVERIFY(!fixture.input->document()->isUndoAvailable());
    QCOMPARE(fixture.input->toolTip(), cappedHint);

    // Clearing also leaves nothing to undo.
    fixture.input->clearPrompt();
    QCOMPARE(fixture.input->toPlainText(), QString());
    QVERIFY(!fixture.input->document()->isUndoAvailable());
}

void TestPromptInput::toolTipFollowsEveryEdit()
{
    Fixture fixture;
    QVERIFY(fixture.ready());
    int applied = 0;
    fixture.input->onBudgetApplied = [&] { ++applied; };
    fixture.setText(letters(2796), 2796, 2796);
    QCOMPARE(fixture.input->viewport()->toolTip(), plainHint);
    // Reset after setText, so the count covers only the key press.
    applied = 0;
    QTest::keyClick(fixture.input, Qt::Key_A);
    // One more letter past 2796 switches the hint from plainHint to warningHint, on the input and
    // its viewport alike.
    QCOMPARE(fixture.input->toolTip(), warningHint);
    QCOMPARE(fixture.input->viewport()->toolTip(), warningHint);
    QCOMPARE(applied, 1);
    QTest::keyClick(fixture.input, Qt::Key_Backspace);
    QCOMPARE(fixture.input->viewport()->toolTip(), plainHint);
}

void TestPromptInput::pasteTakesPlainTextOnly()
{
    Fixture fixture;
    QVERIFY(fixture.ready());
    auto *mime = new QMimeData;
    // The clipboard takes ownership of the mime data; its HTML carries formatting and an image,
    // and its plain text is "bold".
    mime->setHtml(QStringLiteral("<b>bold</b><img src=\"file:///etc/hostname\">"));
    mime->setText(QStringLiteral("bold"));
    QGuiApplication::clipboard()->setMimeData(mime);
    QTest::keyClick(fixture.input, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(fixture.input->toPlainText(), QStringLiteral("bold"));
    // The raw text holds no object replacement character, so neither the image nor the formatting
    // entered the document.
    QCOMPARE(fixture.input->document()->toRawText(), QStringLiteral("bold"));
}

TALLOWICK_WIDGET_TEST_MAIN(TestPromptInput)
#include "tst_promptinput.moc"
