/*
 * Drives the saved-prompts manager window with real mouse and key events and checks the results in
 * three places: the SavedPromptsStore list, the table's first column, and the recorded callbacks.
 * Each case builds a Manager, which fills a store, builds the controller over it with a change
 * callback, and shows the window with a close callback that is logged after it. Helpers find
 * buttons by their exact text and find the one visible Alert among the top-level widgets, so a
 * case can answer the Add and Clear All questions. The beeper count shows when input was refused,
 * and cleanup rejects any alert still up.
 */
#include "PanelTestMain.h"

#include "panel/Alert.h"
#include "panel/SavedPromptsManagerController.h"
#include "panel/SavedPromptsStore.h"
#include "support/CountingBeeper.h"
#include "support/TestDeadline.h"
#include "support/TestFolders.h"

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>

#include <memory>

using namespace tallowick;

namespace {

// The starting list for most cases; the table is expected to show it in this same order.
const QStringList kThree = {QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")};

// Adds from the last prompt back to the first because add puts each text at the front: three gives
// [three], then two gives [two, three], then one gives [one, two, three]. Repeated texts collapse
// to one entry, because add moves an existing text instead of adding it again.
void storePrompts(SavedPromptsStore &store, const QStringList &prompts)
{
    for (auto it = prompts.rbegin(); it != prompts.rend(); ++it)
        store.add(*it);
}

// Searches every descendant of the window and returns the first push button whose text equals
// title exactly, so "Add…" must be spelled with its ellipsis character. It returns nullptr when no
// button matches.
QPushButton *buttonIn(const QWidget *window, const QString &title)
{
    for (QPushButton *button : window->findChildren<QPushButton *>()) {
        if (button->text() == title)
            return button;
    }
    return nullptr;
}

// Only a visible Alert counts, so an alert that has been hidden but still exists is skipped; the
// first visible one in top-level order is returned.
Alert *shownAlert()
{
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (auto *alert = qobject_cast<Alert *>(window); alert && alert->isVisible())
            return alert;
    }
    return nullptr;
}

// The window of one manager over prompts stored beforehand; it records the owner's callbacks in
// the order they came.
struct Manager {
    // The store is filled before the controller is built, so the controller starts over the full
    // list; the table pointer is read only after show.
    explicit Manager(const QStringList &prompts)
    {
        storePrompts(store, prompts);
        controller = std::make_unique<SavedPromptsManagerController>(store, beeper,
                                                                     [this] { calls.append(QStringLiteral("change")); });
        controller->show([this] { calls.append(QStringLiteral("closed")); });
        table = controller->tableView();
    }

    // Reads column 0 of each row from top to bottom, so it can be compared directly with the
    // store's list order.
    QStringList shown() const
    {
        QStringList texts;
        for (int row = 0; row < table->rowCount(); ++row)
            texts.append(table->item(row, 0)->text());
        return texts;
    }

    // Answers -1 when nothing is selected, which is what cases over an empty list expect.
    int selectedRow() const
    {
        const QModelIndexList rows = table->selectionModel()->selectedRows();
        return rows.isEmpty() ? -1 : rows.first().row();
    }

    // Looks only inside the manager's own panel, so an alert's button with the same title is never
    // returned here.
    QPushButton *button(const QString &title) const { return buttonIn(controller->panel(), title); }

    // visualItemRect is in viewport coordinates, so the click goes to the viewport at the centre
    // of the row's first cell.
    void clickRow(int row)
    {
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualItemRect(table->item(row, 0)).center());
    }

    // Double-clicks the row (its first press, then the double click) and answers its editor.
    QLineEdit *openEditor(int row)
    {
        clickRow(row);
        QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, table->visualItemRect(table->item(row, 0)).center());
        // The editor is found through the focus widget; nullptr means no line edit took focus,
        // which callers check with QVERIFY.
        return qobject_cast<QLineEdit *>(QApplication::focusWidget());
    }

    // Return commits a moment later, once the key has been handled.
    static bool editEnded() { return !qobject_cast<QLineEdit *>(QApplication::focusWidget()); }

    // Presses the button of the alert that is up.
    static bool answerAlert(const QString &title)
    {
        // Returns false when no alert is up or it has no button with that title, so the caller's
        // QVERIFY fails instead of the case going on with nothing pressed.
        Alert *alert = shownAlert();
        QPushButton *button = alert ? buttonIn(alert, title) : nullptr;
        if (!button)
            return false;
        QTest::mouseClick(button, Qt::LeftButton);
        return true;
    }

    // Counts only the change callbacks and ignores the close callback.
    int changes() const { return int(calls.count(QStringLiteral("change"))); }

    // The beeper and store are declared before the controller, so they are built before it and
    // destroyed after it.
    test::CountingBeeper beeper;
    SavedPromptsStore store;
    std::unique_ptr<SavedPromptsManagerController> controller;
    // Points into the controller's panel and is not owned here.
    QTableWidget *table = nullptr;
    // Holds "change" and "closed" in the order the callbacks fired.
    QStringList calls;
};

} // namespace

class TestSavedPromptsManager : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { test::useCleanTestFolders(); }
    // An alert a failed case left open would answer for the next one.
    void cleanup()
    {
        // Each reject must hide the alert, or shownAlert would keep returning it and this loop
        // would not end.
        while (Alert *alert = shownAlert())
            alert->reject();
    }

    void opensWithTheStoredPrompts_data();
    void opensWithTheStoredPrompts();
    void deleteSelectsTheRowAfterIt_data();
    void deleteSelectsTheRowAfterIt();
    void inlineEditGoesThroughTheStore_data();
    void inlineEditGoesThroughTheStore();
    void anEditKeepsTheWholePrompt_data();
    void anEditKeepsTheWholePrompt();
    void add_data();
    void add();
    void clearAllAsksFirst_data();
    void clearAllAsksFirst();
    void closingCommitsAnOpenEditThenEndsOnce_data();
    void closingCommitsAnOpenEditThenEndsOnce();
};

void TestSavedPromptsManager::opensWithTheStoredPrompts_data()
{
    QTest::addColumn<QStringList>("prompts");
    QTest::addColumn<int>("selected");
    // An empty store opens with no row selected, and a full one opens with the first row selected.
    QTest::newRow("none") << QStringList() << -1;
    QTest::newRow("three") << kThree << 0;
}

void TestSavedPromptsManager::opensWithTheStoredPrompts()
{
    QFETCH(QStringList, prompts);
    QFETCH(int, selected);
    Manager manager(prompts);
    QDialog *panel = manager.controller->panel();
    // Waiting for the window to become active lets the focus check below see where the panel put
    // focus.
    QVERIFY(QTest::qWaitForWindowActive(panel, test::testDeadlineMs()));
    QCOMPARE(panel->windowTitle(), QStringLiteral("Manage Saved Prompts"));
    QCOMPARE(panel->size(), QSize(560, 360));
    // Equal minimum and maximum sizes mean the 560 by 360 panel cannot be resized.
    QCOMPARE(panel->minimumSize(), panel->maximumSize());
    QCOMPARE(panel->windowModality(), Qt::ApplicationModal);
    QVERIFY(panel->windowFlags() & Qt::WindowStaysOnTopHint);
    QVERIFY(!(panel->windowFlags() & Qt::WindowMinimizeButtonHint));
    QCOMPARE(QApplication::focusWidget(), manager.table);

    const QStringList order = {QStringLiteral("Add…"), QStringLiteral("Delete"), QStringLiteral("Clear All"),
                               QStringLiteral("Done")};
    // Compares each pair of neighbours by x, so the four buttons must run left to right in this
    // order.
    for (int i = 1; i < order.size(); ++i)
        QVERIFY(manager.button(order[i - 1])->x() < manager.button(order[i])->x());
    // None is autoDefault, so the dialog has no button for Return to press while the table or its
    // editor has focus.
    for (const QString &title : order)
        QVERIFY(!manager.button(title)->autoDefault());

    QCOMPARE(manager.shown(), prompts);
    QCOMPARE(manager.selectedRow(), selected);
    // With no prompts, Delete and Clear All start disabled.
    QCOMPARE(manager.button(QStringLiteral("Delete"))->isEnabled(), !prompts.isEmpty());
    QCOMPARE(manager.button(QStringLiteral("Clear All"))->isEnabled(), !prompts.isEmpty());
    // Opening the panel fires neither callback.
    QVERIFY(manager.calls.isEmpty());
}

void TestSavedPromptsManager::deleteSelectsTheRowAfterIt_data()
{
    QTest::addColumn<QStringList>("prompts");
    QTest::addColumn<int>("row");
    QTest::addColumn<QStringList>("left");
    QTest::addColumn<int>("selected");
    // The row after the deleted one takes the selection; deleting the last of three selects the
    // new last row, 1, and deleting the only row leaves no selection, -1.
    QTest::newRow("first of three") << kThree << 0 << QStringList{"two", "three"} << 0;
    QTest::newRow("middle of three") << kThree << 1 << QStringList{"one", "three"} << 1;
    QTest::newRow("last of three") << kThree << 2 << QStringList{"one", "two"} << 1;
    QTest::newRow("the only one") << QStringList{"one"} << 0 << QStringList() << -1;
}

void TestSavedPromptsManager::deleteSelectsTheRowAfterIt()
{
    QFETCH(QStringList, prompts);
    QFETCH(int, row);
    QFETCH(QStringList, left);
    QFETCH(int, selected);
    Manager manager(prompts);
    QVERIFY(QTest::qWaitForWindowActive(manager.controller->panel(), test::testDeadlineMs()));
    // The panel opens with row 0 selected, so a click is needed only for the other rows.
    if (row != manager.selectedRow())
        manager.clickRow(row);
    QCOMPARE(manager.selectedRow(), row);

    QTest::mouseClick(manager.button(QStringLiteral("Delete")), Qt::LeftButton);
    QCOMPARE(manager.store.prompts(), left);
    QCOMPARE(manager.shown(), left);
    QCOMPARE(manager.selectedRow(), selected);
    // One deletion gives exactly one change callback and no close callback.
    QCOMPARE(manager.calls, QStringList{"change"});
    QCOMPARE(manager.button(QStringLiteral("Delete"))->isEnabled(), selected >= 0);
    QCOMPARE(manager.button(QStringLiteral("Clear All"))->isEnabled(), !left.isEmpty());
    // Focus goes back to the table after the button press.
    QCOMPARE(QApplication::focusWidget(), manager.table);
    QCOMPARE(manager.beeper.count, 0);
}

void TestSavedPromptsManager::inlineEditGoesThroughTheStore_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("ending");
    QTest::addColumn<QStringList>("after");
    QTest::addColumn<int>("selected");
    QTest::addColumn<int>("changes");
    QTest::addColumn<int>("beeps");
    // Columns, in order: edited row, typed text, how the edit ends, expected list, selected row,
    // change callbacks, beeps.
    QTest::newRow("a new text") << 2 << "four" << "Return" << QStringList{"one", "two", "four"} << 2 << 1 << 0;
    QTest::newRow("ended by tab") << 1 << "four" << "Tab" << QStringList{"one", "four", "three"} << 1 << 1 << 0;
    QTest::newRow("unchanged, ended by tab") << 1 << "two" << "Tab" << kThree << 1 << 0 << 0;
    QTest::newRow("ended by focus elsewhere")
        << 1 << "four" << "focus" << QStringList{"one", "four", "three"} << 1 << 1 << 0;
    // Text of only white space is refused with one beep and leaves the list as it was.
    QTest::newRow("white space only") << 1 << "   " << "Return" << kThree << 1 << 0 << 1;
    // Editing row 0 to "three" removes the other "three", leaving [three, two] with row 0 still
    // selected.
    QTest::newRow("another prompt's text") << 0 << "three" << "Return" << QStringList{"three", "two"} << 0 << 1 << 0;
    // Editing row 2 to "one" removes "one" from row 0, so the edited prompt moves up to row 1 and
    // the selection follows it.
    QTest::newRow("another's text, row after it") << 2 << "one" << "Return" << QStringList{"two", "one"} << 1 << 1 << 0;
    // Trimmed, the text equals the old one, so nothing is written, no callback fires and nothing
    // beeps.
    QTest::newRow("same text with spaces") << 1 << "  two  " << "Return" << kThree << 1 << 0 << 0;
}

void TestSavedPromptsManager::inlineEditGoesThroughTheStore()
{
    QFETCH(int, row);
    QFETCH(QString, typed);
    QFETCH(QString, ending);
    QFETCH(QStringList, after);
    QFETCH(int, selected);
    QFETCH(int, changes);
    QFETCH(int, beeps);
    Manager manager(kThree);
    QVERIFY(QTest::qWaitForWindowActive(manager.controller->panel(), test::testDeadlineMs()));
    QLineEdit *editor = manager.openEditor(row);
    QVERIFY(editor);
    // The editor opens with all its text selected, so the typed keys replace the old prompt.
    QCOMPARE(editor->selectedText(), kThree[row]);
    QTest::keyClicks(editor, typed);
    QCOMPARE(editor->text(), typed);

    // Return and Tab end the edit from the keyboard; the third way moves focus to Done without
    // clicking it.
    if (ending == QStringLiteral("Return"))
        QTest::keyClick(editor, Qt::Key_Return);
    else if (ending == QStringLiteral("Tab"))
        QTest::keyClick(editor, Qt::Key_Tab);
    else
        manager.button(QStringLiteral("Done"))->setFocus(Qt::OtherFocusReason);
    // No editor is left open, on this row or the next.
    QTRY_VERIFY(Manager::editEnded());

    QCOMPARE(manager.store.prompts(), after);
    QCOMPARE(manager.shown(), after);
    QCOMPARE(manager.selectedRow(), selected);
    // An edit that leaves the text unchanged, once trimmed, must not call the owner back.
    QCOMPARE(manager.changes(), changes);
    QCOMPARE(manager.beeper.count, beeps);
}

void TestSavedPromptsManager::anEditKeepsTheWholePrompt_data()
{
    QTest::addColumn<QString>("prompt");
    // A line edit keeps only the first 32,767 characters unless told otherwise.
    QTest::newRow("longer than a line edit's default") << QString(40000, u'x') + QStringLiteral(" end");
    QTest::newRow("several lines") << QStringLiteral("first line\nsecond line\n\nlast");
}

void TestSavedPromptsManager::anEditKeepsTheWholePrompt()
{
    QFETCH(QString, prompt);
    Manager manager({prompt, QStringLiteral("short")});
    QVERIFY(QTest::qWaitForWindowActive(manager.controller->panel(), test::testDeadlineMs()));
    // Row 0 holds the long or multi-line prompt, and the editor must show it unchanged.
    QLineEdit *editor = manager.openEditor(0);
    QVERIFY(editor);
    QCOMPARE(editor->text(), prompt);
    // Moves the cursor to the end without selecting, so the "!" is added after the text instead of
    // replacing the selection the editor opened with.
    editor->end(false);
    QTest::keyClicks(editor, QStringLiteral("!"));
    QTest::keyClick(editor, Qt::Key_Return);
    QTRY_VERIFY(Manager::editEnded());
    // Only the edited prompt changes; "short" stays second.
    QCOMPARE(manager.store.prompts(), QStringList({prompt + u'!', QStringLiteral("short")}));
    QCOMPARE(manager.shown().first(), prompt + u'!');
    QCOMPARE(manager.changes(), 1);
}

void TestSavedPromptsManager::add_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QStringList>("after");
    QTest::addColumn<int>("changes");
    QTest::addColumn<int>("beeps");
    // Columns, in order: typed text, button pressed, expected list, change callbacks, beeps.
    QTest::newRow("a new prompt") << "four" << "Add" << QStringList{"four", "one", "two", "three"} << 1 << 0;
    QTest::newRow("trimmed") << "  four " << "Add" << QStringList{"four", "one", "two", "three"} << 1 << 0;
    // Adding a text the list already has moves that entry to the front: [three, one, two].
    QTest::newRow("equal to the third") << "three" << "Add" << QStringList{"three", "one", "two"} << 1 << 0;
    QTest::newRow("cancel") << "four" << "Cancel" << kThree << 0 << 0;
    // White space only is refused with one beep, and the alert's Add makes no change.
    QTest::newRow("white space only") << "   " << "Add" << kThree << 0 << 1;
}

void TestSavedPromptsManager::add()
{
    QFETCH(QString, typed);
    QFETCH(QString, answer);
    QFETCH(QStringList, after);
    QFETCH(int, changes);
    QFETCH(int, beeps);
    Manager manager(kThree);
    QVERIFY(QTest::qWaitForWindowActive(manager.controller->panel(), test::testDeadlineMs()));
    // Row 2 is selected first so the selection check below can tell a real add, which selects row
    // 0, from no change, which keeps row 2.
    manager.clickRow(2);

    QTest::mouseClick(manager.button(QStringLiteral("Add…")), Qt::LeftButton);
    // The click returns while the alert is still up, so the alert can be checked and answered from
    // here.
    Alert *alert = shownAlert();
    QVERIFY(alert);
    QCOMPARE(alert->title(), QStringLiteral("Add Saved Prompt"));
    QCOMPARE(alert->informativeText(), QStringLiteral("Enter a prompt to keep in your tray menu."));
    QCOMPARE(alert->buttonTitles(), QStringList({"Add", "Cancel"}));
    auto *editor = alert->findChild<QPlainTextEdit *>();
    QVERIFY(editor);
    // The prompt field starts empty.
    QCOMPARE(editor->toPlainText(), QString());
    QTest::keyClicks(editor, typed);
    QVERIFY(Manager::answerAlert(answer));

    QCOMPARE(manager.store.prompts(), after);
    QCOMPARE(manager.shown(), after);
    QCOMPARE(manager.selectedRow(), changes ? 0 : 2);
    QCOMPARE(manager.changes(), changes);
    QCOMPARE(manager.beeper.count, beeps);
    // Answering the alert leaves the manager panel open.
    QVERIFY(manager.controller->panel()->isVisible());
}

void TestSavedPromptsManager::clearAllAsksFirst_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QStringList>("after");
    QTest::newRow("cancel keeps the list") << "Cancel" << kThree;
    QTest::newRow("clear empties it") << "Clear" << QStringList();
}

void TestSavedPromptsManager::clearAllAsksFirst()
{
    QFETCH(QString, answer);
    QFETCH(QStringList, after);
    Manager manager(kThree);
    QVERIFY(QTest::qWaitForWindowActive(manager.controller->panel(), test::testDeadlineMs()));

    QTest::mouseClick(manager.button(QStringLiteral("Clear All")), Qt::LeftButton);
    Alert *alert = shownAlert();
    QVERIFY(alert);
    QCOMPARE(alert->title(), QStringLiteral("Clear all saved prompts?"));
    QCOMPARE(alert->informativeText(), QStringLiteral("This removes every saved prompt."));
    QCOMPARE(alert->buttonTitles(), QStringList({"Clear", "Cancel"}));
    // Nothing is cleared before the question is answered.
    QCOMPARE(manager.store.prompts(), kThree);
    QVERIFY(Manager::answerAlert(answer));

    QCOMPARE(manager.store.prompts(), after);
    QCOMPARE(manager.shown(), after);
    // After a clear nothing is selected and one change is reported; after Cancel row 0 stays
    // selected and nothing is reported.
    QCOMPARE(manager.selectedRow(), after.isEmpty() ? -1 : 0);
    QCOMPARE(manager.changes(), after.isEmpty() ? 1 : 0);
    QCOMPARE(manager.button(QStringLiteral("Delete"))->isEnabled(), !after.isEmpty());
    QCOMPARE(manager.button(QStringLiteral("Clear All"))->isEnabled(), !after.isEmpty());
}

void TestSavedPromptsManager::closingCommitsAnOpenEditThenEndsOnce_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("editing");
    // Each way of closing runs once with no edit open and once with row 0 being edited.
    QTest::newRow("done") << "Done" << false;
    QTest::newRow("title bar's close button") << "close" << false;
    QTest::newRow("done while editing") << "Done" << true;
    QTest::newRow("close button while editing") << "close" << true;
}

void TestSavedPromptsManager::closingCommitsAnOpenEditThenEndsOnce()
{
    QFETCH(QString, how);
    QFETCH(bool, editing);
    Manager manager(kThree);
    // QPointer becomes null once the dialog object is destroyed, which the wait below relies on.
    QPointer<QDialog> panel = manager.controller->panel();
    QVERIFY(QTest::qWaitForWindowActive(panel, test::testDeadlineMs()));
    if (editing) {
        QLineEdit *editor = manager.openEditor(0);
        QVERIFY(editor);
        // The editor opens with "one" selected, so the typed text replaces it.
        QTest::keyClicks(editor, QStringLiteral("edited"));
    }

    // Pressed without taking the focus from the editor, as the close button does.
    if (how == QStringLiteral("Done"))
        manager.button(how)->click();
    else
        panel->close();

    // The panel hides at once, before it is destroyed.
    QVERIFY(!panel->isVisible());
    // An open edit is committed before the close is reported, so "change" must come before
    // "closed".
    const QStringList ended = editing ? QStringList{"change", "closed"} : QStringList{"closed"};
    QCOMPARE(manager.calls, ended);
    QCOMPARE(manager.store.prompts().first(), editing ? QStringLiteral("edited") : QStringLiteral("one"));
    // The panel is destroyed only after control returns to the event loop, hence the waiting
    // check.
    QTRY_VERIFY(!panel);
    QVERIFY(!manager.controller->panel());
    // No callback fires while the panel is being destroyed, so each is reported exactly once.
    QCOMPARE(manager.calls, ended);
}

TALLOWICK_WIDGET_TEST_MAIN(TestSavedPromptsManager)
#include "tst_savedpromptsmanager.moc"
