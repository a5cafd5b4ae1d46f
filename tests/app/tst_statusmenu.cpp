#include "app/CommandVSender.h"
#include "app/PasteCoordinator.h"
#include "app/StatusBarController.h"
#include "app/StatusMenu.h"
#include "capture/ClipTestSupport.h"
#include "capture/ClipboardStore.h"
#include "capture/PasteboardWatcher.h"
#include "chat/APIKeysStore.h"
#include "chat/ChatHistoryStore.h"
#include "chat/Keychain.h"
#include "chat/LocalAuthStore.h"
#include "chat/ModelStore.h"
#include "panel/Alert.h"
#include "panel/DisplayText.h"
#include "panel/PanelTestMain.h"
#include "panel/SavedPromptsStore.h"
#include "platform/HttpSession.h"
#include "platform/UserDefaults.h"
#include "support/CountingBeeper.h"
#include "support/FakeFocusControl.h"
#include "support/FakeKeySender.h"
#include "support/MemoryPasteboard.h"
#include "support/MemorySecretBackend.h"
#include "support/PostCounter.h"
#include "support/TestFolders.h"

#include <QMenu>
#include <QPointer>
#include <QSystemTrayIcon>

using namespace tallowick;
using namespace tallowick::test;

namespace {

const AppHandle kEditor{101, QStringLiteral("editor"), 4242};
const AppHandle kBrowser{202, QStringLiteral("browser"), 4343};

ClipItem textClip(const QString &text)
{
    ClipItem clip = makeClip(ClipItem::ContentType::text);
    clip.content = text;
    clip.flavors = {{QStringLiteral("public.utf8-plain-text"), text.toUtf8(), text.toUtf8().size()}};
    return clip;
}

// One line per item: "-" for a separator, "~" before a disabled item, " ▸" after one with a
// submenu, " ✓" after a checked one, "\t" and the key after one with a key.
QStringList table(const QMenu *menu)
{
    QStringList rows;
    for (const QAction *action : menu->actions()) {
        if (action->isSeparator()) {
            rows.append(QStringLiteral("-"));
            continue;
        }
        QString row = (action->isEnabled() ? QString() : QStringLiteral("~")) + action->text();
        if (action->menu())
            row += QStringLiteral(" ▸");
        if (action->isChecked())
            row += QStringLiteral(" ✓");
        if (!action->shortcut().isEmpty())
            row += QLatin1Char('\t') + action->shortcut().toString();
        rows.append(row);
    }
    return rows;
}

QAction *item(const QMenu *menu, const QString &text)
{
    for (QAction *action : menu->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

QMenu *submenu(const QMenu *menu, const QString &text)
{
    QAction *action = item(menu, text);
    return action ? action->menu() : nullptr;
}

// The account items: those after the model item, up to the next separator.
QStringList accountRows(const QMenu *menu)
{
    const QStringList rows = table(menu);
    const qsizetype model = rows.indexOf(QRegularExpression(QStringLiteral("^Model - .*")));
    QStringList account;
    for (qsizetype i = model + 2; i < rows.size() && rows[i] != QStringLiteral("-"); ++i)
        account.append(rows[i]);
    return account;
}

QStringList shownAlertTitles()
{
    QStringList titles;
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (auto *alert = qobject_cast<Alert *>(window); alert && alert->isVisible())
            titles.append(alert->title());
    }
    return titles;
}

// Everything the controller talks to; the user works in the editor.
struct Fixture {
    Fixture()
    {
        focus.frontmost = kEditor;
        watcher.start();
    }

    void open() { Q_EMIT controller.menu()->aboutToShow(); }
    void close() { Q_EMIT controller.menu()->aboutToHide(); }
    QMenu *menu() const { return controller.menu(); }

    ClipboardStore store;
    MemoryPasteboard pasteboard;
    PasteboardWatcher watcher{pasteboard, store, [] { return std::optional<QString>(); }};
    ChatHistoryStore chatHistory;
    FakeFocusControl focus;
    CountingBeeper beeper;
    FakeKeySender keys;
    CommandVSender sender{keys};
    PasteCoordinator paster{pasteboard, focus, beeper, sender};
    HttpSession session{0};
    APIKeysStore apiKeys;
    StatusBarController controller{{store, watcher, chatHistory, paster, focus, beeper, session, apiKeys}};
};

} // namespace

class TestStatusMenu : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup() { UserDefaults::clearAll(); }

    void firstOpening();
    void accountItems_data();
    void accountItems();
    void savedPromptTitles_data();
    void savedPromptTitles();
    void checkedChoices_data();
    void checkedChoices();
    void pauseRebuildsFromItsOwnTrigger();
    void clipsShowUpOnlyWhileOpen();
    void settingsActions_data();
    void settingsActions();
    void darkAppliesAtOnce();
    void copyFromHistoryPastesIntoTheWindowOfTheOpening_data();
    void copyFromHistoryPastesIntoTheWindowOfTheOpening();
    void clearHistoryEmptiesTheStore();
};

void TestStatusMenu::init()
{
    useCleanTestFolders();
    setKeychainBackend(std::make_shared<MemorySecretBackend>());
    LocalAuthStore::resetCachedState();
}

void TestStatusMenu::firstOpening()
{
    Fixture f;
    QVERIFY(f.apiKeys.setKey(APIKeysStore::Field::anthropic, QStringLiteral("sk-ant-0123456789abcdef")));
    QCOMPARE(f.controller.statusItem()->toolTip(), QStringLiteral("tallowick — clipboard history"));
    QVERIFY(!f.controller.statusItem()->icon().isNull());
    QVERIFY(f.menu()->actions().isEmpty());
    QVERIFY(!f.controller.isMenuOpen());

    f.open();
    QVERIFY(f.controller.isMenuOpen());
    const ModelStore::Choice selected = ModelStore().selected();
    QCOMPARE(table(f.menu()), (QStringList{"~CLIPBOARD HISTORY", "~No clips yet", "-", "Saved Prompts ▸", "-",
                                           "API Keys ▸", "Model - " + selected.menuTitle + " ▸", "-",
                                           "Register Account", "Login", "-", "Appearance ▸", "Size ▸", "-",
                                           "Pause Watching\tCtrl+P", "Clear Clipboard\tCtrl+T",
                                           "Clear Chat History\tCtrl+Y", "Shortcuts", "Quit tallowick\tCtrl+Q"}));
    QCOMPARE(table(submenu(f.menu(), "Saved Prompts")),
             (QStringList{"~No saved prompts", "Add Saved Prompt…", "Manage Saved Prompts…"}));
    QCOMPARE(table(submenu(f.menu(), "API Keys")),
             (QStringList{"OpenAI…  (Not set)", "Anthropic…  (•••••abcdef)", "Gemini…  (Not set)"}));

    QMenu *models = submenu(f.menu(), "Model - " + selected.menuTitle);
    QStringList expectedModels;
    for (const ModelStore::Choice &choice : ModelStore().choices())
        expectedModels.append(choice.menuTitle + (choice.id == selected.id ? " ✓" : ""));
    QCOMPARE(table(models), expectedModels);
    QCOMPARE(models->actions().first()->data(), QVariant(ModelStore().choices().first().id));

    // Every menu shows its items' tooltips.
    for (const QMenu *menu : f.menu()->findChildren<QMenu *>())
        QVERIFY2(menu->toolTipsVisible(), qPrintable(menu->title()));

    f.close();
    QVERIFY(!f.controller.isMenuOpen());
}

void TestStatusMenu::accountItems_data()
{
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<bool>("guest");
    QTest::addColumn<QVariant>("identity"); // stored under "LocalAuth.identity.v1"
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QStringList>("dialogs"); // the alert each item opens; none: it logs out at once

    QTest::newRow("signed out") << false << false << QVariant() << QStringList{"Register Account", "Login"}
                                << QStringList{"Register account", "Login"};
    QTest::newRow("guest") << true << true << QVariant("Guest abc123") << QStringList{"Register Account"}
                           << QStringList{"Create Account"};
    QTest::newRow("signed in") << true << false << QVariant("  me&you@example.com\n")
                               << QStringList{"Logout - me&&you@example.com"} << QStringList{QString()};
    QTest::newRow("no identity") << true << false << QVariant() << QStringList{"Logout - (unknown)"}
                                 << QStringList{QString()};
    QTest::newRow("identity of spaces") << true << false << QVariant(" \t \n") << QStringList{"Logout - (unknown)"}
                                        << QStringList{QString()};
}

void TestStatusMenu::accountItems()
{
    QFETCH(bool, signedIn);
    QFETCH(bool, guest);
    QFETCH(QVariant, identity);
    QFETCH(QStringList, rows);
    QFETCH(QStringList, dialogs);

    if (signedIn)
        QVERIFY(LocalAuthStore::saveTokens(QStringLiteral("access"), QStringLiteral("refresh"), std::nullopt, guest));
    if (identity.isValid())
        UserDefaults::setValue(LocalAuthStore::identityKey, identity);
    else
        UserDefaults::remove(LocalAuthStore::identityKey);

    Fixture f;
    f.open();
    QCOMPARE(accountRows(f.menu()), rows);

    QList<QPointer<QAction>> items;
    for (const QString &row : rows)
        items.append(item(f.menu(), row));
    for (qsizetype i = 0; i < items.size(); ++i) {
        QVERIFY(items[i]);
        items[i]->trigger();
        if (dialogs[i].isEmpty()) {
            QTRY_VERIFY(!LocalAuthStore::accessToken());
            continue;
        }
        QTRY_COMPARE(shownAlertTitles(), QStringList{dialogs[i]});
        for (QWidget *window : QApplication::topLevelWidgets()) {
            if (auto *alert = qobject_cast<Alert *>(window); alert && alert->isVisible())
                alert->reject();
        }
        QTRY_VERIFY(shownAlertTitles().isEmpty());
    }
}

void TestStatusMenu::savedPromptTitles_data()
{
    QTest::addColumn<QString>("prompt");
    QTest::addColumn<QString>("title");

    const QString head = QString(39, u'h');
    const QString tail = QString(39, u't');
    QTest::newRow("80 characters: whole") << head + "ab" + tail.left(39) << head + "ab" + tail;
    QTest::newRow("81 characters: 39 + … + 39") << head + "abc" + tail << head + "…" + tail;
    // User-perceived characters: an accent on its letter and an emoji count one each.
    const QString accent = QStringLiteral(u"e\u0301");
    QTest::newRow("81 accented letters") << accent.repeated(81) << accent.repeated(39) + "…" + accent.repeated(39);
    const QString emoji = QStringLiteral(u"\U0001F600").repeated(80);
    QTest::newRow("80 emoji: whole") << emoji << emoji;
    QTest::newRow("line breaks stay, & doubled") << "a & b\nc" << "a && b\nc";
}

void TestStatusMenu::savedPromptTitles()
{
    QFETCH(QString, prompt);
    QFETCH(QString, title);

    SavedPromptsStore saved;
    saved.add(QStringLiteral("second"));
    saved.add(prompt);
    Fixture f;
    f.open();

    QMenu *prompts = submenu(f.menu(), "Saved Prompts");
    QCOMPARE(table(prompts), (QStringList{title + " ▸", "second ▸", "-", "Add Saved Prompt…", "Manage Saved Prompts…"}));
    QCOMPARE(prompts->actions().first()->toolTip(), plainToolTip(prompt));
    QMenu *second = prompts->actions().at(1)->menu();
    QCOMPARE(table(second), (QStringList{"Insert", "Edit…", "Delete"}));
    for (const QAction *action : second->actions())
        QCOMPARE(action->data(), QVariant(1));
}

void TestStatusMenu::checkedChoices_data()
{
    QTest::addColumn<QVariant>("appearance"); // stored under "AppearanceStore.selected.v1"
    QTest::addColumn<QVariant>("size");       // stored under "PromptPanelSizeStore.selected.v1"
    QTest::addColumn<QStringList>("appearanceRows");
    QTest::addColumn<QStringList>("sizeRows");

    const QStringList light{"Light ✓", "Dark"}, dark{"Light", "Dark ✓"};
    const QStringList normal{"Normal ✓", "Large"}, large{"Normal", "Large ✓"};
    QTest::newRow("nothing stored") << QVariant() << QVariant() << dark << normal;
    QTest::newRow("light, large") << QVariant("light") << QVariant("large") << light << large;
    QTest::newRow("dark, normal") << QVariant("dark") << QVariant("normal") << dark << normal;
    QTest::newRow("other case") << QVariant("Light") << QVariant("Large") << dark << normal;
    QTest::newRow("other types") << QVariant(1) << QVariant(true) << dark << normal;
}

void TestStatusMenu::checkedChoices()
{
    QFETCH(QVariant, appearance);
    QFETCH(QVariant, size);
    QFETCH(QStringList, appearanceRows);
    QFETCH(QStringList, sizeRows);

    if (appearance.isValid())
        UserDefaults::setValue(QStringLiteral("AppearanceStore.selected.v1"), appearance);
    if (size.isValid())
        UserDefaults::setValue(QStringLiteral("PromptPanelSizeStore.selected.v1"), size);
    Fixture f;
    f.open();
    QCOMPARE(table(submenu(f.menu(), "Appearance")), appearanceRows);
    QCOMPARE(table(submenu(f.menu(), "Size")), sizeRows);
}

void TestStatusMenu::pauseRebuildsFromItsOwnTrigger()
{
    Fixture f;
    f.open();
    QPointer<QAction> pause = item(f.menu(), "Pause Watching");
    pause->trigger(); // rebuilds the open menu from inside the item's own signal
    QVERIFY(!f.watcher.isRunning());
    QCOMPARE(table(f.menu()).filter("Watching"), QStringList{"Resume Watching\tCtrl+P"});
    QTRY_VERIFY(!pause); // the previous build is gone once its signal is done

    // Copies made while paused are not recorded.
    f.pasteboard.writeItems({PasteboardItem{{{QStringLiteral("public.utf8-plain-text"), "while paused"}}}});
    QTest::qWait(PasteboardWatcher::pollIntervalMs + 200);
    QVERIFY(f.store.items().isEmpty());

    item(f.menu(), "Resume Watching")->trigger();
    QVERIFY(f.watcher.isRunning());
    QCOMPARE(table(f.menu()).filter("Watching"), QStringList{"Pause Watching\tCtrl+P"});
    QTRY_COMPARE(f.store.items().size(), 1);
}

void TestStatusMenu::clipsShowUpOnlyWhileOpen()
{
    Fixture f;
    f.open();
    f.store.add(textClip("first"));
    QCOMPARE(table(f.menu()).first(2), (QStringList{"~CLIPBOARD HISTORY", "~No clips yet"})); // delivery is queued
    QTRY_VERIFY(item(f.menu(), "Text"));
    QCOMPARE(table(submenu(f.menu(), "Text")).size(), 1);

    f.close();
    const QPointer<QAction> first = f.menu()->actions().first();
    f.store.add(textClip("second"));
    QTest::qWait(50);
    QVERIFY(first);
    QCOMPARE(f.menu()->actions().first(), first.data());
    QCOMPARE(table(submenu(f.menu(), "Text")).size(), 1);

    f.open(); // the next opening shows the current history
    QCOMPARE(table(submenu(f.menu(), "Text")).size(), 2);
}

void TestStatusMenu::settingsActions_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QString>("notification");
    QTest::addColumn<int>("posts");

    const QString model = QStringLiteral("ModelStore.selected.v1");
    const QString appearance = QStringLiteral("AppearanceStore.selected.v1");
    const QString size = QStringLiteral("PromptPanelSizeStore.selected.v1");
    const QString selectedModel = ModelStore().selected().id;
    QTest::newRow("model") << "selectModel" << QVariant("claude:any") << model << QVariant("claude:any")
                           << "ModelStore.didChange" << 1;
    QTest::newRow("the selected model again") << "selectModel" << QVariant(selectedModel) << model
                                              << QVariant(selectedModel) << "ModelStore.didChange" << 1;
    QTest::newRow("model: not a string") << "selectModel" << QVariant(3) << model << QVariant()
                                         << "ModelStore.didChange" << 0;
    QTest::newRow("light") << "selectAppearance" << QVariant("light") << appearance << QVariant("light")
                           << "AppearanceStore.didChange" << 1;
    QTest::newRow("appearance: other text") << "selectAppearance" << QVariant("Dark") << appearance << QVariant()
                                            << "AppearanceStore.didChange" << 0;
    QTest::newRow("large") << "selectPromptPanelSize" << QVariant("large") << size << QVariant("large")
                           << "PromptPanelSizeStore.didChange" << 1;
    QTest::newRow("size: other text") << "selectPromptPanelSize" << QVariant("huge") << size << QVariant()
                                      << "PromptPanelSizeStore.didChange" << 0;
}

void TestStatusMenu::settingsActions()
{
    QFETCH(QString, action);
    QFETCH(QVariant, value);
    QFETCH(QString, key);
    QFETCH(QVariant, stored);
    QFETCH(QString, notification);
    QFETCH(int, posts);

    Fixture f;
    f.open();
    const QPointer<QAction> first = f.menu()->actions().first();
    PostCounter counter(notification);
    if (action == "selectModel")
        f.controller.selectModel(value);
    else if (action == "selectAppearance")
        f.controller.selectAppearance(value);
    else
        f.controller.selectPromptPanelSize(value);

    QCOMPARE(UserDefaults::value(key), stored);
    QCOMPARE(counter.posts, posts);
    // A change rebuilds the open menu; an ignored value leaves it alone.
    QTRY_COMPARE(first.isNull(), posts > 0);
}

void TestStatusMenu::darkAppliesAtOnce()
{
    Fixture f;
    f.open();
    item(submenu(f.menu(), "Appearance"), "Dark")->trigger();
    QVERIFY(qApp->palette().color(QPalette::Window).lightness() < 128);
    QCOMPARE(table(submenu(f.menu(), "Appearance")), (QStringList{"Light", "Dark ✓"}));
    item(submenu(f.menu(), "Appearance"), "Light")->trigger();
    QVERIFY(qApp->palette().color(QPalette::Window).lightness() > 128);
}

void TestStatusMenu::copyFromHistoryPastesIntoTheWindowOfTheOpening_data()
{
    QTest::addColumn<bool>("targetAtOpening");
    QTest::addColumn<bool>("ownWindow");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("sent");
    QTest::addColumn<int>("beeps");
    QTest::addColumn<QString>("onClipboard");

    QTest::newRow("older clip into the editor") << true << false << 1 << 1 << 0 << "older";
    QTest::newRow("no window was active") << false << false << 0 << 0 << 1 << "newer";
    QTest::newRow("one of our windows was active") << true << true << 0 << 0 << 1 << "newer";
    QTest::newRow("index past the end") << true << false << 2 << 0 << 0 << "before";
    QTest::newRow("negative index") << true << false << -1 << 0 << 0 << "before";
}

void TestStatusMenu::copyFromHistoryPastesIntoTheWindowOfTheOpening()
{
    QFETCH(bool, targetAtOpening);
    QFETCH(bool, ownWindow);
    QFETCH(int, index);
    QFETCH(int, sent);
    QFETCH(int, beeps);
    QFETCH(QString, onClipboard);

    Fixture f;
    f.watcher.stop();
    f.store.add(textClip("older"));
    f.store.add(textClip("newer"));
    f.pasteboard.writeItems({PasteboardItem{{{QStringLiteral("public.utf8-plain-text"), "before"}}}});
    if (!targetAtOpening)
        f.focus.frontmost.reset();
    if (ownWindow)
        f.focus.ownWindows.append(kEditor.window);
    f.open();
    // Something else is active by the time the item is chosen.
    f.focus.frontmost = kBrowser;

    f.controller.copyFromHistory(index);
    QTest::qWait(300);
    QCOMPARE(f.keys.sent, sent);
    QCOMPARE(f.beeper.count, beeps);
    QCOMPARE(f.focus.activated, sent ? QList<AppHandle>{kEditor} : QList<AppHandle>{});
    QCOMPARE(f.pasteboard.items().value(0).representations.value(0).data, onClipboard.toUtf8());
    if (sent)
        QCOMPARE(f.store.items().first().content, std::optional<QString>(onClipboard));
}

void TestStatusMenu::clearHistoryEmptiesTheStore()
{
    Fixture f;
    f.store.add(textClip("one"));
    f.open();
    item(f.menu(), "Clear Clipboard")->trigger();
    QVERIFY(f.store.items().isEmpty());
    QTRY_COMPARE(table(f.menu()).at(1), QStringLiteral("~No clips yet"));
}

TALLOWICK_WIDGET_TEST_MAIN(TestStatusMenu)
#include "tst_statusmenu.moc"
