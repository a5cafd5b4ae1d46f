/*
 * Tests MenuActions, the tray menu's actions, through a Fixture that wires them to in-memory
 * stores, a memory pasteboard, fake focus and key sending, a counting beeper and counters for
 * dialogs presented and menu rebuilds. Each case triggers an action, finds the visible Alert it
 * shows among the top-level windows, answers it by typing and clicking buttons by title, and then
 * checks the stores, the clipboard, beeps, rebuilds and posted notifications. init resets the
 * folders, clears the key environment variables and installs a fresh MemorySecretBackend, so keys
 * come only from what a case sets up. cleanup deletes leftover dialogs. Key-store writes finish on
 * a worker, so those checks wait with QTRY.
 */
#include "app/CommandVSender.h"
#include "app/MenuActions.h"
#include "app/PasteCoordinator.h"
#include "app/PasteRouter.h"
#include "capture/ClipboardStore.h"
#include "chat/ChatHistoryStore.h"
#include "chat/Keychain.h"
#include "panel/Alert.h"
#include "panel/PromptPanel.h"
#include "panel/SavedPromptsManagerController.h"
#include "panel/SavedPromptsStore.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "request/RichTextPaste.h"
#include "support/CountingBeeper.h"
#include "support/FakeFocusControl.h"
#include "support/BlockingSecretBackend.h"
#include "support/FakeKeySender.h"
#include "support/LogLines.h"
#include "support/MemoryPasteboard.h"
#include "support/MemorySecretBackend.h"
#include "support/PostCounter.h"
#include "support/SyncWait.h"
#include "support/TestDeadline.h"
#include "support/TestFolders.h"

#include "panel/PanelTestMain.h"
#include "panel/PanelTestSupport.h"

#include <QCheckBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>

#include <limits>
#include <memory>

using namespace tallowick;
using namespace tallowick::test;
using Field = APIKeysStore::Field;
using Operation = MemorySecretBackend::Operation;

// Lets SecretOutcome be used as a QTest data column.
Q_DECLARE_METATYPE(SecretOutcome)

namespace {

// Pasteboard type names used to check which representations a pasted item carries.
const QString kPlain = QStringLiteral("public.utf8-plain-text");
const QString kHTML = QStringLiteral("public.html");
const QString kRTF = QStringLiteral("public.rtf");
// The editor is the window recorded when the menu opened, and the browser is frontmost when the
// item is chosen. The first member is the window, which is what ownWindows is matched against.
const AppHandle kEditor{0x400001, QStringLiteral("Editor"), 4242};
const AppHandle kBrowser{0x500001, QStringLiteral("Browser"), 5353};
// Service and account of the single JSON item that holds all provider keys.
const QString kKeyService = QStringLiteral("com.tallowick.app.apiKeys");
const QString kKeyAccount = QStringLiteral("providerKeys.v1");
// Environment variables that can supply a key. init unsets every one so that only a case's own
// qputenv supplies one.
const char *const kKeyVariables[] = {"OPENAI_API_KEY", "ANTHROPIC_API_KEY", "GEMINI_API_KEY", "GOOGLE_API_KEY",
                                     "LLAMA_API_KEY"};

// Returns the first visible top-level Alert, or null. Hidden alerts that are still alive are
// ignored.
Alert *shownAlert()
{
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (auto *alert = qobject_cast<Alert *>(window); alert && alert->isVisible())
            return alert;
    }
    return nullptr;
}

void press(Alert *alert, const QString &title)
{
    // Matches the button title exactly and fails the case when no button has that title.
    const QList<QPushButton *> buttons = alert->findChildren<QPushButton *>();
    const auto it = std::find_if(buttons.begin(), buttons.end(), [&](QPushButton *b) { return b->text() == title; });
    QVERIFY2(it != buttons.end(), qPrintable(title));
    (*it)->click();
}

// Answers the text dialog as the user does: types into its editor and presses the button.
void answerTextDialog(const QString &typed, const QString &button)
{
    // Must be called while the dialog is shown, since the fixture's presenter runs it at once.
    Alert *alert = shownAlert();
    QVERIFY(alert);
    auto *editor = alert->findChild<QPlainTextEdit *>();
    QVERIFY(editor);
    editor->setPlainText(typed);
    press(alert, button);
}

// The actions over in-memory stores and clipboard, with the editor as the window that was active
// when the menu opened; presenting runs the dialog at once.
struct Fixture {
    // The browser starts frontmost, so insert cases can see focus move back to the recorded
    // editor.
    Fixture() { focus.frontmost = kBrowser; }

    SavedPromptsStore saved;
    APIKeysStore apiKeys;
    ChatHistoryStore history;
    MemoryPasteboard pasteboard;
    FakeFocusControl focus;
    CountingBeeper beeper;
    FakeKeySender keys;
    // Members are built in declaration order and each takes references to ones above it (keys,
    // then commandV, then paster, then router), so moving one of them up would hand over an object
    // that is not built yet.
    CommandVSender commandV{keys};
    PasteCoordinator paster{pasteboard, focus, beeper, commandV};
    ClipboardStore store;
    PromptPanel panel{beeper, pasteboard, NotificationCenter::instance()};
    PasteRouter router{store, paster, panel, beeper};
    // Returned to MenuActions as the window active when the menu opened. Cases clear it or replace
    // it.
    std::optional<AppHandle> menuTarget = kEditor;
    int presented = 0;
    int rebuilds = 0;
    // The presenter counts each request and runs the dialog straight away. The other two callbacks
    // return menuTarget and count rebuilds.
    MenuActions actions{{saved, apiKeys, history, router, beeper,
                         [this](std::function<void()> action) {
                             ++presented;
                             action();
                         },
                         [this] { return menuTarget; }, [this] { ++rebuilds; }}};
};

} // namespace

class TestMenuActions : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void clearChatHistory_data();
    void clearChatHistory();
    void addSavedPrompt_data();
    void addSavedPrompt();
    void editSavedPrompt_data();
    void editSavedPrompt();
    void editOutOfRangeShowsNothing();
    void removeSavedPrompt();
    void manageSavedPrompts();
    void insertPastesIntoTheMenusTarget_data();
    void insertPastesIntoTheMenusTarget();
    void insertSendsTheTargetsPasteKey_data();
    void insertSendsTheTargetsPasteKey();
    void insertWithoutUsableTargetBeeps_data();
    void insertWithoutUsableTargetBeeps();
    void keyDialogHidesTheKey_data();
    void keyDialogHidesTheKey();
    void keyDialogButtons_data();
    void keyDialogButtons();
    void keyThatCannotBeStoredIsReported_data();
    void keyThatCannotBeStoredIsReported();
    void shortcutSheetText();
    void startupSheet_data();
    void startupSheet();
    void menuSheetHasNoCheckboxAndStoresNothing_data();
    void menuSheetHasNoCheckboxAndStoresNothing();

private:
    std::shared_ptr<MemorySecretBackend> m_backend;
};

void TestMenuActions::init()
{
    useCleanTestFolders();
    // Cleared each time, because keyDialogButtons sets one and a leftover value would feed later
    // cases.
    for (const char *name : kKeyVariables)
        qunsetenv(name);
    m_backend = std::make_shared<MemorySecretBackend>();
    // A fresh secret store per case, so stored keys and scripted failures do not carry over.
    setKeychainBackend(m_backend);
}

void TestMenuActions::cleanup()
{
    // A failed case must not leave its dialog for the next one to find.
    for (QWidget *window : QApplication::topLevelWidgets()) {
        // topLevelWidgets returns a copy, so deleting windows inside the loop does not disturb the
        // iteration.
        if (qobject_cast<Alert *>(window))
            delete window;
    }
}

void TestMenuActions::clearChatHistory_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("turnsLeft");
    // Clear empties both turns. Cancel keeps them.
    QTest::newRow("Clear") << "Clear" << 0;
    QTest::newRow("Cancel") << "Cancel" << 2;
}

void TestMenuActions::clearChatHistory()
{
    QFETCH(QString, button);
    QFETCH(int, turnsLeft);
    Fixture f;
    f.history.append(turnOf(ChatTurn::Who::user, QStringLiteral("question")));
    f.history.append(turnOf(ChatTurn::Who::assistant, QStringLiteral("answer")));

    f.actions.clearChatHistory();
    QCOMPARE(f.presented, 1);
    Alert *alert = shownAlert();
    QVERIFY(alert);
    QCOMPARE(alert->title(), QStringLiteral("Clear all chat history?"));
    QCOMPARE(alert->informativeText(),
             QStringLiteral("This removes all user/assistant turns from Chat History. This cannot be undone."));
    QCOMPARE(alert->buttonTitles(), (QStringList{"Clear", "Cancel"}));
    press(alert, button);
    QCOMPARE(f.history.turns().size(), turnsLeft);
}

void TestMenuActions::addSavedPrompt_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("prompts");
    QTest::addColumn<int>("beeps");
    QTest::addColumn<int>("rebuilds");
    // The prompt is trimmed and added newest first, ahead of "old", with one rebuild. White space
    // alone beeps and changes nothing.
    QTest::newRow("spaces around") << " \n Summarise this \t\n" << QStringList{"Summarise this", "old"} << 0 << 1;
    QTest::newRow("white space only") << "  \n\t " << QStringList{"old"} << 1 << 0;
}

void TestMenuActions::addSavedPrompt()
{
    QFETCH(QString, typed);
    QFETCH(QStringList, prompts);
    QFETCH(int, beeps);
    QFETCH(int, rebuilds);
    Fixture f;
    f.saved.add(QStringLiteral("old"));

    f.actions.addSavedPrompt();
    QVERIFY(shownAlert());
    QCOMPARE(shownAlert()->title(), QStringLiteral("Add Saved Prompt"));
    QCOMPARE(shownAlert()->informativeText(), QStringLiteral("Enter a prompt to keep in your tray menu."));
    answerTextDialog(typed, QStringLiteral("Add"));
    QCOMPARE(f.saved.prompts(), prompts);
    QCOMPARE(f.beeper.count, beeps);
    QCOMPARE(f.rebuilds, rebuilds);
}

void TestMenuActions::editSavedPrompt_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("removeMeanwhile");
    QTest::addColumn<QStringList>("after");
    QTest::addColumn<int>("beeps");
    QTest::addColumn<int>("rebuilds");
    // The store holds "c", "b", "a", newest first.
    QTest::newRow("new text, trimmed") << 1 << "  B2 \n" << false << QStringList{"c", "B2", "a"} << 0 << 1;
    // Saving "a" over "c" at index 0 also drops the older "a", leaving "a", "b".
    QTest::newRow("merges with another entry") << 0 << "a" << false << QStringList{"a", "b"} << 0 << 1;
    QTest::newRow("unchanged text: no rebuild") << 1 << "b" << false << QStringList{"c", "b", "a"} << 0 << 0;
    QTest::newRow("white space only") << 1 << " \n " << false << QStringList{"c", "b", "a"} << 1 << 0;
    // The dialog still holds index 2, which no longer exists when Save is pressed, so it beeps and
    // stores nothing.
    QTest::newRow("index vanished meanwhile") << 2 << "z" << true << QStringList{"c"} << 1 << 0;
}

void TestMenuActions::editSavedPrompt()
{
    QFETCH(int, index);
    QFETCH(QString, typed);
    QFETCH(bool, removeMeanwhile);
    QFETCH(QStringList, after);
    QFETCH(int, beeps);
    QFETCH(int, rebuilds);
    Fixture f;
    for (const char *prompt : {"a", "b", "c"})
        f.saved.add(QString::fromLatin1(prompt));

    f.actions.editSavedPrompt(index);
    Alert *alert = shownAlert();
    QVERIFY(alert);
    QCOMPARE(alert->title(), QStringLiteral("Edit Saved Prompt"));
    QCOMPARE(alert->informativeText(), QStringLiteral("Update this saved prompt."));
    QCOMPARE(alert->buttonTitles(), (QStringList{"Save", "Cancel"}));
    // The editor opens holding the prompt's current text.
    QCOMPARE(alert->findChild<QPlainTextEdit *>()->toPlainText(), f.saved.prompts().at(index));
    if (removeMeanwhile) {
        // Removing index 2 before index 1 keeps the second index valid, leaving only "c".
        f.saved.remove(2);
        f.saved.remove(1);
    }
    answerTextDialog(typed, QStringLiteral("Save"));
    QCOMPARE(f.saved.prompts(), after);
    QCOMPARE(f.beeper.count, beeps);
    QCOMPARE(f.rebuilds, rebuilds);
}

void TestMenuActions::editOutOfRangeShowsNothing()
{
    Fixture f;
    f.saved.add(QStringLiteral("only"));
    // Both -1 and 1 fall outside a one-entry store, so no dialog is presented.
    for (const int index : {-1, 1}) {
        f.actions.editSavedPrompt(index);
        QCOMPARE(f.presented, 0);
        QVERIFY(!shownAlert());
    }
}

void TestMenuActions::removeSavedPrompt()
{
    Fixture f;
    for (const char *prompt : {"a", "b", "c"})
        f.saved.add(QString::fromLatin1(prompt));
    // Index 1 is "b", because the store is newest first. Removing it asks nothing of the user and
    // rebuilds once.
    f.actions.removeSavedPrompt(1);
    QCOMPARE(f.saved.prompts(), (QStringList{"c", "a"}));
    QCOMPARE(f.rebuilds, 1);
    // Index 5 is out of range and is ignored, with no dialog and no further rebuild.
    f.actions.removeSavedPrompt(5);
    QCOMPARE(f.saved.prompts(), (QStringList{"c", "a"}));
    QCOMPARE(f.presented, 0);
}

// One window however often it is asked for; its changes and its closing rebuild the menu, and
// the window goes away with its controller.
void TestMenuActions::manageSavedPrompts()
{
    Fixture f;
    for (const char *prompt : {"a", "b"})
        f.saved.add(QString::fromLatin1(prompt));

    f.actions.manageSavedPrompts();
    QPointer<SavedPromptsManagerController> manager = f.actions.savedPromptsManager();
    QVERIFY(manager);
    QPointer<QDialog> window = manager->panel();
    QVERIFY(window);
    QTRY_VERIFY(window->isVisible());
    // A second request is still passed through the presenter, so presented is 2, but it reuses the
    // same controller and window.
    f.actions.manageSavedPrompts();
    QCOMPARE(f.presented, 2);
    QCOMPARE(f.actions.savedPromptsManager(), manager.data());
    QCOMPARE(manager->panel(), window.data());

    // Row 0 is "b", the newest. Deleting it rebuilds the menu right away.
    manager->tableView()->selectRow(0);
    const QList<QPushButton *> buttons = window->findChildren<QPushButton *>();
    const auto button = [&](const QString &title) {
        return *std::find_if(buttons.begin(), buttons.end(), [&](QPushButton *b) { return b->text() == title; });
    };
    button(QStringLiteral("Delete"))->click();
    QCOMPARE(f.saved.prompts(), QStringList{"a"});
    QCOMPARE(f.rebuilds, 1);

    // Done rebuilds again. The window and controller go away on a later turn, which is why these
    // checks wait.
    button(QStringLiteral("Done"))->click();
    QCOMPARE(f.rebuilds, 2);
    QTRY_VERIFY(!manager);
    QTRY_VERIFY(!window);
    QVERIFY(!f.actions.savedPromptsManager());
}

void TestMenuActions::insertPastesIntoTheMenusTarget_data()
{
    QTest::addColumn<QString>("prompt");
    QTest::addColumn<QStringList>("types");
    // Markdown is pasted as HTML, RTF and plain text in that order, while prose is pasted as plain
    // text only.
    QTest::newRow("Markdown") << "# Review\n\n- spelling\n- tone" << QStringList{kHTML, kRTF, kPlain};
    QTest::newRow("prose") << "Summarise the text below." << QStringList{kPlain};
}

// The prompt goes to the window that was active when the menu opened, although another one is
// active by the time the item is chosen.
void TestMenuActions::insertPastesIntoTheMenusTarget()
{
    QFETCH(QString, prompt);
    QFETCH(QStringList, types);
    Fixture f;
    f.saved.add(QStringLiteral("other"));
    f.saved.add(prompt);

    // Index 0 is the prompt just added, since the newest comes first.
    f.actions.insertSavedPrompt(0);
    // The paste finishes after the call returns, so this waits for the single key send.
    QTRY_COMPARE(f.keys.sent, 1);
    // The editor was activated exactly once and is now frontmost, even though the browser was
    // frontmost before.
    QCOMPARE(f.focus.activated, QList<AppHandle>{kEditor});
    QCOMPARE(f.focus.frontmost, kEditor);
    QCOMPARE(f.beeper.count, 0);
    QCOMPARE(f.presented, 0);
    QCOMPARE(f.pasteboard.firstItemTypes(), types);
    QVERIFY(f.pasteboard.items().first() == pasteItemForText(prompt));
    if (types.contains(kHTML))
        QVERIFY(f.pasteboard.items().first().data(kHTML).value_or("").contains("<li>spelling</li>"));
    else
        QCOMPARE(f.pasteboard.items().first().data(kPlain).value_or("<none>"), prompt.toUtf8());
}

void TestMenuActions::insertSendsTheTargetsPasteKey_data()
{
    QTest::addColumn<QString>("windowClass");
    QTest::addColumn<PasteKey>("key");
    QTest::addColumn<bool>("primary"); // the item is the PRIMARY selection too

    // The window class picks the paste key, and the lower-case row shows the class is matched
    // regardless of case. The shiftInsert rows also put the item in the primary selection.
    QTest::newRow("editor") << "editor" << PasteKey::controlV << false;
    QTest::newRow("VTE terminal") << "Xfce4-terminal" << PasteKey::controlShiftV << false;
    QTest::newRow("Konsole, named in lower case") << "konsole" << PasteKey::controlShiftV << false;
    QTest::newRow("xterm") << "XTerm" << PasteKey::shiftInsert << true;
    QTest::newRow("rxvt-unicode") << "URxvt" << PasteKey::shiftInsert << true;
}

void TestMenuActions::insertSendsTheTargetsPasteKey()
{
    QFETCH(QString, windowClass);
    QFETCH(PasteKey, key);
    QFETCH(bool, primary);
    Fixture f;
    f.saved.add(QStringLiteral("prompt"));
    // A fresh target window of the row's class replaces the editor.
    f.menuTarget = AppHandle{303, windowClass, 4444};

    f.actions.insertSavedPrompt(0);
    QTRY_COMPARE(f.keys.keys, QList<PasteKey>{key});
    QCOMPARE(f.pasteboard.items(), QList<PasteboardItem>{pasteItemForText(QStringLiteral("prompt"))});
    // Only the shiftInsert targets also get the primary selection.
    QCOMPARE(f.pasteboard.selection(), primary ? std::optional(pasteItemForText(QStringLiteral("prompt"))) : std::nullopt);
}

void TestMenuActions::insertWithoutUsableTargetBeeps_data()
{
    QTest::addColumn<bool>("recorded");
    QTest::addColumn<bool>("ownWindow");
    // With no recorded window, or one that belongs to this app, there is nowhere to paste, so the
    // action beeps.
    QTest::newRow("no window recorded") << false << false;
    QTest::newRow("our own window") << true << true;
}

void TestMenuActions::insertWithoutUsableTargetBeeps()
{
    QFETCH(bool, recorded);
    QFETCH(bool, ownWindow);
    Fixture f;
    f.saved.add(QStringLiteral("prompt"));
    if (!recorded)
        f.menuTarget.reset();
    if (ownWindow)
        f.focus.ownWindows = {kEditor.window};
    // Seeds the clipboard so that its change count can show nothing was written afterwards.
    f.pasteboard.writeItems({PasteboardItem{{{QStringLiteral("public.utf8-plain-text"), "before"}}}});
    const qint64 before = f.pasteboard.changeCount();

    f.actions.insertSavedPrompt(0);
    QTRY_COMPARE(f.beeper.count, 1);
    // Nothing changed on the clipboard either.
    QCOMPARE(f.pasteboard.changeCount(), before);
    QTRY_VERIFY(!f.paster.isPasting());
    QCOMPARE(f.keys.sent, 0);
    QCOMPARE(f.focus.frontmost, kBrowser);

    const qint64 changes = f.pasteboard.changeCount();
    // Index 1 does not exist in a one-entry store, so nothing starts pasting and nothing is
    // written.
    f.actions.insertSavedPrompt(1);
    QVERIFY(!f.paster.isPasting());
    QCOMPARE(f.pasteboard.changeCount(), changes);
}

void TestMenuActions::keyDialogHidesTheKey_data()
{
    QTest::addColumn<int>("field");
    QTest::addColumn<QString>("title");
    QTest::newRow("OpenAI") << int(Field::openAI) << "OpenAI API Key";
    QTest::newRow("Anthropic") << int(Field::anthropic) << "Anthropic API Key";
    QTest::newRow("Gemini") << int(Field::gemini) << "Gemini API Key";
    QTest::newRow("Llama") << int(Field::llama) << "Llama API Key";
}

void TestMenuActions::keyDialogHidesTheKey()
{
    QFETCH(int, field);
    QFETCH(QString, title);
    Fixture f;
    // A 40003-character key shows the field holds the whole key yet shows none of its characters.
    const QString key = QStringLiteral("sk-") + QString(40000, QLatin1Char('k'));
    syncWait(APIKeysStore::setKey(&f.apiKeys, Field(field), key));

    f.actions.editAPIKey(Field(field));
    QCOMPARE(f.presented, 1);
    Alert *alert = shownAlert();
    QVERIFY(alert);
    QCOMPARE(alert->title(), title);
    QCOMPARE(alert->informativeText(), QStringLiteral("Paste or edit your key. It will be stored in your system keyring."));
    QCOMPARE(alert->buttonTitles(), (QStringList{"Save", "Clear", "Cancel"}));
    auto *keyField = alert->findChild<QLineEdit *>();
    QVERIFY(keyField);
    // Password echo keeps the key out of displayText, which the next checks rely on.
    QCOMPARE(keyField->echoMode(), QLineEdit::Password);
    QCOMPARE(keyField->text(), key);
    QVERIFY(!keyField->displayText().contains(QLatin1String("kkk")));
    QCOMPARE(keyField->placeholderText(), QStringLiteral("sk-…"));
    QCOMPARE(keyField->size(), QSize(340, 24));
    // Closes the dialog so the next data row starts without one.
    press(alert, QStringLiteral("Cancel"));
}

void TestMenuActions::keyDialogButtons_data()
{
    QTest::addColumn<QByteArray>("environment");
    QTest::addColumn<QString>("stored");  // empty: nothing stored before
    QTest::addColumn<QString>("typed");   // null: the field left as it was
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("storeFails");
    QTest::addColumn<QString>("storedAfter"); // "<no item>" or the stored "openAI" member, "<none>" without one
    QTest::addColumn<int>("posts");
    QTest::addColumn<int>("rebuilds");

    const QString noItem = QStringLiteral("<no item>");
    // A key found only in the environment is shown in the field, but saving it unchanged creates
    // no stored item, posts nothing and skips the rebuild.
    QTest::newRow("unchanged environment key is not copied") << QByteArray("env-key") << "" << QString() << "Save"
                                                             << false << noItem << 0 << 0;
    QTest::newRow("unchanged stored key") << QByteArray() << "stored-key" << QString() << "Save" << false
                                          << "stored-key" << 0 << 0;
    QTest::newRow("edited key") << QByteArray() << "stored-key" << "new-key" << "Save" << false << "new-key" << 1 << 1;
    QTest::newRow("edited over an environment key") << QByteArray("env-key") << "" << "new-key" << "Save" << false
                                                    << "new-key" << 1 << 1;
    // Saving an empty field removes the stored key, the same as Clear.
    QTest::newRow("empty save removes") << QByteArray() << "stored-key" << "" << "Save" << false << noItem << 1 << 1;
    QTest::newRow("Clear removes") << QByteArray() << "stored-key" << QString() << "Clear" << false << noItem << 1 << 1;
    QTest::newRow("Cancel") << QByteArray() << "stored-key" << "typed-then-cancelled" << "Cancel" << false
                            << "stored-key" << 0 << 0;
    // A refused write leaves no item and posts nothing, but the menu is still rebuilt once the
    // save ends.
    QTest::newRow("store refuses: no post, still rebuilt") << QByteArray() << "" << "new-key" << "Save" << true
                                                           << noItem << 0 << 1;
}

void TestMenuActions::keyDialogButtons()
{
    QFETCH(QByteArray, environment);
    QFETCH(QString, stored);
    QFETCH(QString, typed);
    QFETCH(QString, button);
    QFETCH(bool, storeFails);
    QFETCH(QString, storedAfter);
    QFETCH(int, posts);
    QFETCH(int, rebuilds);
    if (!environment.isEmpty())
        qputenv("OPENAI_API_KEY", environment);
    Fixture f;
    if (!stored.isEmpty())
        syncWait(APIKeysStore::setKey(&f.apiKeys, Field::openAI, stored));
    if (storeFails)
        m_backend->script(Operation::add, SecretOutcome{SecretStatus::failed, {}, {}});
    PostCounter didChange(APIKeysStore::didChange);

    f.actions.editAPIKey(Field::openAI);
    Alert *alert = shownAlert();
    QVERIFY(alert);
    // A null value leaves the field as the dialog filled it.
    if (!typed.isNull())
        alert->findChild<QLineEdit *>()->setText(typed);
    press(alert, button);
    // The store is written on a worker; the menu is rebuilt once the save ended.
    QTRY_COMPARE(f.rebuilds, rebuilds);

    const std::optional<QByteArray> item = m_backend->item(kKeyService, kKeyAccount);
    const QString actual = !item ? QStringLiteral("<no item>")
                                 : QJsonDocument::fromJson(*item).object().value(QStringLiteral("openAI")).toString(
                                       QStringLiteral("<none>"));
    QCOMPARE(actual, storedAfter);
    QCOMPARE(didChange.posts, posts);
}

void TestMenuActions::keyThatCannotBeStoredIsReported_data()
{
    QTest::addColumn<bool>("loadedBefore");
    QTest::addColumn<int>("failing"); // the operation of the store that fails
    QTest::addColumn<SecretOutcome>("outcome");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("text");

    const QString item = QStringLiteral(" for com.tallowick.app.apiKeys/providerKeys.v1 ");
    // One timeout outcome, used for both the failing read and the failing write.
    const SecretOutcome timedOut{SecretStatus::failed, QStringLiteral("Timeout was reached"), {}};
    // The keys have not been loaded yet, so saving must read first. That read fails, and the user
    // is told the store could not be read.
    QTest::newRow("keys not read yet, the read times out")
        << false << int(Operation::find) << timedOut << "Save"
        << "tallowick: Keychain error during SecItemCopyMatching" + item + "(Timeout was reached)."
        << "The secret store could not be read (Timeout was reached).";
    QTest::newRow("the write times out")
        << true << int(Operation::update) << timedOut << "Save"
        << "tallowick: Keychain error during SecItemUpdate" + item + "(Timeout was reached)."
        << "The secret store could not be written (Timeout was reached).";
    // A refused delete is logged as access denied but reported to the user as a failed write.
    QTest::newRow("clearing is refused")
        << true << int(Operation::remove)
        << SecretOutcome{SecretStatus::interactionNotAllowed, QStringLiteral("The item is locked."), {}} << "Clear"
        << "tallowick: Keychain access denied during SecItemDelete" + item + "(The item is locked.)."
        << "The secret store could not be written (The item is locked.).";
}

// The store does not answer (its daemon stopped) and then fails: once it has, the user is told why
// the key was not stored, and the log has the failure once.
void TestMenuActions::keyThatCannotBeStoredIsReported()
{
    QFETCH(bool, loadedBefore);
    QFETCH(int, failing);
    QFETCH(SecretOutcome, outcome);
    QFETCH(QString, button);
    QFETCH(QString, line);
    QFETCH(QString, text);
    const QByteArray stored = R"({"openAI":"sk-old"})";
    // Gives the store something to load when loadedBefore is set.
    m_backend->setItem(kKeyService, kKeyAccount, stored);
    Fixture f;
    if (loadedBefore)
        syncWait(APIKeysStore::waitUntilLoaded(&f.apiKeys));
    // Holds finds and writes until release, standing for a store that does not answer.
    const auto silent = std::make_shared<BlockingSecretBackend>(BlockingSecretBackend::Blocks::findsAndWrites);
    silent->setItem(kKeyService, kKeyAccount, stored);
    silent->script(Operation(failing), outcome);
    // Everything after this goes to the blocking backend, which has the same old item and the
    // scripted failure.
    setKeychainBackend(silent);
    PostCounter didChange(APIKeysStore::didChange);
    LogLines log("tallowick.keychain");

    f.actions.editAPIKey(Field::openAI);
    Alert *dialog = shownAlert();
    QVERIFY(dialog);
    dialog->findChild<QLineEdit *>()->setText(QStringLiteral("sk-new"));
    press(dialog, button);
    // While the operation is held, no error dialog may appear yet.
    QTRY_VERIFY(silent->isBlocking());
    QVERIFY(!shownAlert());

    // Once released, the scripted failure comes back, and only then is the error dialog shown.
    silent->release();
    QTRY_VERIFY(shownAlert());
    Alert *alert = shownAlert();
    QCOMPARE(alert->title(), QStringLiteral("OpenAI API Key Not Saved"));
    QCOMPARE(alert->informativeText(), text);
    QCOMPARE(alert->buttonTitles(), QStringList{"OK"});
    // The window system's own notes on the offscreen platform left aside.
    QCOMPARE(log.lines.filter(QStringLiteral("Keychain")), QStringList{line});
    // The old item is untouched, nothing is posted, and the menu is rebuilt once.
    QCOMPARE(silent->item(kKeyService, kKeyAccount), stored);
    QCOMPARE(didChange.posts, 0);
    QCOMPARE(f.rebuilds, 1);
    press(alert, QStringLiteral("OK"));
    QTRY_VERIFY(!shownAlert());
}

void TestMenuActions::shortcutSheetText()
{
    const QString expected = QStringLiteral("Global\n"
                                            "  Ctrl+Super+Space — Open prompt panel\n"
                                            "  Shift+Super+V — Clipboard history\n"
                                            "\n"
                                            "Prompt Panel\n"
                                            "  Ctrl+⏎ — Submit (paste)\n"
                                            "  Shift+⏎ — Ask (don't paste)\n"
                                            "  Esc — Close panel / Cancel request\n"
                                            "  Ctrl+S — Add context chip\n"
                                            "  Ctrl+D — Remove last context chip\n"
                                            "  Ctrl+H — Toggle Chat History\n"
                                            "  Ctrl+Y — Clear Chat History\n");
    // The sheet text is fixed, including its line breaks and trailing newline.
    QCOMPARE(MenuActions::shortcutSheetText(), expected);
}

void TestMenuActions::startupSheet_data()
{
    QTest::addColumn<bool>("tick");
    QTest::addColumn<bool>("shownAgain");
    QTest::newRow("ticked") << true << false;
    QTest::newRow("left unticked") << false << true;
}

void TestMenuActions::startupSheet()
{
    QFETCH(bool, tick);
    QFETCH(bool, shownAgain);
    Fixture f;

    // The startup sheet is deferred until launch has finished, so it is absent on return and then
    // appears.
    f.actions.showShortcutsOnStartupIfNeeded();
    QVERIFY(!shownAlert()); // not before launch has finished
    QTRY_VERIFY(shownAlert());
    QCOMPARE(f.presented, 1);
    Alert *alert = shownAlert();
    QCOMPARE(alert->title(), QStringLiteral("Shortcuts"));
    QCOMPARE(alert->informativeText(), MenuActions::shortcutSheetText());
    QCOMPARE(alert->buttonTitles(), QStringList{"OK"});
    auto *box = alert->findChild<QCheckBox *>();
    QVERIFY(box);
    QCOMPARE(box->text(), QStringLiteral("Do not show on startup"));
    QCOMPARE(box->size(), QSize(260, 18));
    QVERIFY(!box->isChecked());
    // The checkbox takes focus once the sheet is up, so focus is polled.
    QTRY_VERIFY(box->hasFocus());
    box->setChecked(tick);
    press(alert, QStringLiteral("OK"));
    // OK stores the box's state in both cases, so false is stored when it is left unticked.
    QCOMPARE(UserDefaults::value(MenuActions::doNotShowShortcutsOnStartupKey), QVariant(tick));

    f.actions.showShortcutsOnStartupIfNeeded();
    // Gives a deferred sheet time to appear before absence is checked.
    QTest::qWait(50);
    QTRY_COMPARE(bool(shownAlert()), shownAgain);
    QCOMPARE(f.presented, shownAgain ? 2 : 1);
}

void TestMenuActions::menuSheetHasNoCheckboxAndStoresNothing_data()
{
    QTest::addColumn<bool>("hiddenAtStartup");
    QTest::newRow("nothing stored") << false;
    QTest::newRow("hidden at startup") << true;
}

void TestMenuActions::menuSheetHasNoCheckboxAndStoresNothing()
{
    QFETCH(bool, hiddenAtStartup);
    if (hiddenAtStartup)
        UserDefaults::setValue(MenuActions::doNotShowShortcutsOnStartupKey, true);
    Fixture f;

    f.actions.showShortcuts();
    QCOMPARE(f.presented, 1);
    Alert *alert = shownAlert();
    QVERIFY(alert);
    QCOMPARE(alert->informativeText(), MenuActions::shortcutSheetText());
    QVERIFY(!alert->findChild<QCheckBox *>());
    // With no checkbox, the OK button takes focus.
    QTRY_VERIFY(alert->findChild<QPushButton *>()->hasFocus());
    press(alert, QStringLiteral("OK"));
    // The menu sheet writes nothing: the key exists, and is true, only when this case stored it.
    QCOMPARE(UserDefaults::contains(MenuActions::doNotShowShortcutsOnStartupKey), hiddenAtStartup);
    QCOMPARE(UserDefaults::value(MenuActions::doNotShowShortcutsOnStartupKey, false).toBool(), hiddenAtStartup);
}

TALLOWICK_WIDGET_TEST_MAIN(TestMenuActions)
#include "tst_menuactions.moc"
