#include "StatusMenuFixture.h"
#include "chat/ModelStore.h"
#include "panel/PanelParts.h"
#include "panel/PanelTestMain.h"
#include "panel/SavedPromptsStore.h"
#include "platform/UserDefaults.h"
#include "support/PostCounter.h"
#include "support/TestDeadline.h"

#include <QPointer>

using namespace tallowick;
using namespace tallowick::test;

// What the tray menu's own items do: pausing, the settings, pasting a clip and clearing.
class TestStatusMenuActions : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { useCleanTrayState(); }
    void cleanup() { UserDefaults::clearAll(); }

    void pauseRebuildsFromItsOwnTrigger();
    void settingsActions_data();
    void settingsActions();
    void darkAppliesAtOnce();
    void copyFromHistoryPastesIntoTheWindowOfTheOpening_data();
    void copyFromHistoryPastesIntoTheWindowOfTheOpening();
    void clipChosenBeforeTheRebuildIsTheOneShown();
    void pickWhileThePromptWasActiveGoesIntoThePrompt_data();
    void pickWhileThePromptWasActiveGoesIntoThePrompt();
    void clearHistoryEmptiesTheStore();
    void itemsOpenTheirDialogs_data();
    void itemsOpenTheirDialogs();
    void deleteRemovesThatPrompt();
};

void TestStatusMenuActions::pauseRebuildsFromItsOwnTrigger()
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

    // Nor on resume: only the first copy after it is.
    item(f.menu(), "Resume Watching")->trigger();
    QVERIFY(f.watcher.isRunning());
    QCOMPARE(table(f.menu()).filter("Watching"), QStringList{"Pause Watching\tCtrl+P"});
    QTest::qWait(PasteboardWatcher::pollIntervalMs + 200);
    QVERIFY(f.store.items().isEmpty());
    f.pasteboard.writeItems({PasteboardItem{{{QStringLiteral("public.utf8-plain-text"), "after resuming"}}}});
    QTRY_COMPARE(f.store.items().size(), 1);
    QCOMPARE(f.store.items().first().content, std::optional<QString>(QStringLiteral("after resuming")));
}

void TestStatusMenuActions::settingsActions_data()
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

void TestStatusMenuActions::settingsActions()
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

void TestStatusMenuActions::darkAppliesAtOnce()
{
    Fixture f;
    f.open();
    item(submenu(f.menu(), "Appearance"), "Dark")->trigger();
    QVERIFY(qApp->palette().color(QPalette::Window).lightness() < 128);
    QCOMPARE(table(submenu(f.menu(), "Appearance")), (QStringList{"Light", "Dark ✓"}));
    item(submenu(f.menu(), "Appearance"), "Light")->trigger();
    QVERIFY(qApp->palette().color(QPalette::Window).lightness() > 128);
}

void TestStatusMenuActions::copyFromHistoryPastesIntoTheWindowOfTheOpening_data()
{
    QTest::addColumn<bool>("targetAtOpening");
    QTest::addColumn<bool>("ownWindow");
    QTest::addColumn<bool>("activates"); // the window comes to the front when asked
    QTest::addColumn<QString>("chosen"); // the clip's text, or "gone" for one no longer there
    QTest::addColumn<int>("sent");
    QTest::addColumn<int>("beeps");
    QTest::addColumn<QString>("onClipboard");

    QTest::newRow("older clip into the editor") << true << false << true << "older" << 1 << 0 << "older";
    // A refused paste changes nothing: neither the clipboard nor the order of the history.
    QTest::newRow("no window was active") << false << false << true << "older" << 0 << 1 << "before";
    QTest::newRow("one of our windows was active") << true << true << true << "older" << 0 << 1 << "before";
    QTest::newRow("editor did not come to the front") << true << false << false << "older" << 0 << 1 << "before";
    QTest::newRow("clip gone from the history") << true << false << true << "gone" << 0 << 0 << "before";
}

void TestStatusMenuActions::copyFromHistoryPastesIntoTheWindowOfTheOpening()
{
    QFETCH(bool, targetAtOpening);
    QFETCH(bool, ownWindow);
    QFETCH(bool, activates);
    QFETCH(QString, chosen);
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
    f.focus.activationSucceeds = activates;
    f.open();
    // Something else is active by the time the item is chosen.
    f.focus.frontmost = kBrowser;

    QUuid id = QUuid::createUuid();
    for (const ClipItem &clip : f.store.items()) {
        if (clip.content == chosen)
            id = clip.id;
    }
    f.controller.copyFromHistory(id);
    QTest::qWait(300);
    QTRY_COMPARE(f.keys.sent, sent);
    QTRY_COMPARE(f.beeper.count, beeps);
    QCOMPARE(f.focus.activated, sent || !activates ? QList<AppHandle>{kEditor} : QList<AppHandle>{});
    QCOMPARE(f.pasteboard.items().value(0).representations.value(0).data, onClipboard.toUtf8());
    QCOMPARE(f.store.items().first().content, std::optional<QString>(sent ? "older" : "newer"));
}

void TestStatusMenuActions::clipChosenBeforeTheRebuildIsTheOneShown()
{
    Fixture f;
    f.watcher.stop();
    f.store.add(textClip("older"));
    f.store.add(textClip("newer"));
    f.open();
    QAction *older = item(submenu(f.menu(), "Text"), "2. older");
    QVERIFY(older);

    // A copy lands while the menu is open; its rebuild is still queued when the click is handled.
    f.store.add(textClip("newest"));
    older->trigger();
    QTRY_COMPARE(f.keys.sent, 1);
    QCOMPARE(f.pasteboard.items().value(0).representations.value(0).data, QByteArray("older"));
    QCOMPARE(f.store.items().first().content, std::optional<QString>("older"));
}

void TestStatusMenuActions::pickWhileThePromptWasActiveGoesIntoThePrompt_data()
{
    QTest::addColumn<QString>("newest");   // the newest clip's text; below it "older", then an image
    QTest::addColumn<QStringList>("path"); // the submenus down to the item
    QTest::addColumn<bool>("busy");        // a request runs
    QTest::addColumn<QString>("prompt");   // what the prompt holds afterwards
    QTest::addColumn<QString>("front");    // the newest clip's text afterwards

    const QString longText(5000, QLatin1Char('x'));
    QTest::newRow("clip") << "newer" << QStringList{"Text", "2. older"} << false << "draft older" << "older";
    QTest::newRow("clip longer than the prompt holds") << longText << QStringList{"Text", "1. " + longText.left(47) + "…"}
                                                       << false << "draft " + longText.left(3994) << longText;
    QTest::newRow("saved prompt") << "newer" << QStringList{"Saved Prompts", "Fix the tone", "Insert"} << false
                                  << "draft Fix the tone" << "newer";
    // Where the prompt takes nothing, nothing changes.
    QTest::newRow("clip while a request runs") << "newer" << QStringList{"Text", "2. older"} << true << "draft "
                                               << "newer";
    QTest::newRow("clip without text") << "newer" << QStringList{"Images", "1. Image (0 KB)"} << false << "draft "
                                       << "newer";
}

// The panel was the active window when the menu opened: a pick belongs in the prompt, never in
// the application behind the panel, and the clipboard stays as it was.
void TestStatusMenuActions::pickWhileThePromptWasActiveGoesIntoThePrompt()
{
    QFETCH(QString, newest);
    QFETCH(QStringList, path);
    QFETCH(bool, busy);
    QFETCH(QString, prompt);
    QFETCH(QString, front);

    SavedPromptsStore saved;
    saved.add(QStringLiteral("Fix the tone"));
    Fixture f;
    f.watcher.stop();
    ClipItem image = makeClip(ClipItem::ContentType::image, {{QStringLiteral("public.png"), QByteArray("png"), 3}});
    image.imageData = QByteArray("png");
    f.store.add(image);
    f.store.add(textClip("older"));
    f.store.add(textClip(newest));
    f.pasteboard.writeItems({PasteboardItem{{{QStringLiteral("public.utf8-plain-text"), "before"}}}});
    const qint64 clipboard = f.pasteboard.changeCount();
    const QList<ClipItem> history = f.store.items();
    PromptInput *input = parts(f.panel).input();
    input->insertReplacingSelection(QStringLiteral("draft "));
    f.panel.setBusy(busy);
    const AppHandle panel{quint32(f.panel.winId()), QStringLiteral("tallowick"), QCoreApplication::applicationPid()};
    f.focus.frontmost = panel;
    f.focus.ownWindows.append(panel.window);
    f.open();
    f.focus.frontmost = kBrowser; // whatever is active by the time of the click must not matter

    QMenu *menu = f.menu();
    for (qsizetype i = 0; i + 1 < path.size(); ++i) {
        menu = submenu(menu, path[i]);
        QVERIFY2(menu, qPrintable(path[i]));
    }
    QAction *chosen = item(menu, path.last());
    QVERIFY2(chosen, qPrintable(table(menu).join(", ")));
    chosen->trigger();

    const bool refused = prompt == "draft ";
    QCOMPARE(input->toPlainText(), prompt);
    QCOMPARE(f.beeper.count, refused ? 1 : 0);
    QTest::qWait(300);
    QCOMPARE(f.keys.sent, 0);
    QVERIFY(f.focus.activated.isEmpty());
    QCOMPARE(f.pasteboard.changeCount(), clipboard);
    QCOMPARE(f.store.items().first().content, std::optional<QString>(front));
    if (refused)
        QCOMPARE(f.store.items(), history);
}

void TestStatusMenuActions::clearHistoryEmptiesTheStore()
{
    Fixture f;
    f.store.add(textClip("one"));
    f.open();
    item(f.menu(), "Clear Clipboard")->trigger();
    QVERIFY(f.store.items().isEmpty());
    QTRY_COMPARE(table(f.menu()).at(1), QStringLiteral("~No clips yet"));
}

void TestStatusMenuActions::itemsOpenTheirDialogs_data()
{
    QTest::addColumn<QStringList>("path"); // the submenus down to the item
    QTest::addColumn<QString>("dialog");

    QTest::newRow("Clear Chat History") << QStringList{"Clear Chat History"} << "Clear all chat history?";
    QTest::newRow("Shortcuts") << QStringList{"Shortcuts"} << "Shortcuts";
    QTest::newRow("OpenAI key") << QStringList{"API Keys", "OpenAI…  (Not set)"} << "OpenAI API Key";
    QTest::newRow("Anthropic key") << QStringList{"API Keys", "Anthropic…  (Not set)"} << "Anthropic API Key";
    QTest::newRow("Gemini key") << QStringList{"API Keys", "Gemini…  (Not set)"} << "Gemini API Key";
    QTest::newRow("add a prompt") << QStringList{"Saved Prompts", "Add Saved Prompt…"} << "Add Saved Prompt";
    QTest::newRow("edit a prompt") << QStringList{"Saved Prompts", "first", "Edit…"} << "Edit Saved Prompt";
}

void TestStatusMenuActions::itemsOpenTheirDialogs()
{
    QFETCH(QStringList, path);
    QFETCH(QString, dialog);

    SavedPromptsStore().add(QStringLiteral("first"));
    Fixture f;
    f.open();
    const QMenu *menu = f.menu();
    for (qsizetype i = 0; i + 1 < path.size(); ++i) {
        menu = submenu(menu, path[i]);
        QVERIFY2(menu, qPrintable(path[i]));
    }
    QAction *action = item(menu, path.last());
    QVERIFY(action);
    action->trigger();
    QTRY_COMPARE(shownAlertTitles(), QStringList{dialog});
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (auto *alert = qobject_cast<Alert *>(window); alert && alert->isVisible())
            alert->reject();
    }
    QTRY_VERIFY(shownAlertTitles().isEmpty());
}

void TestStatusMenuActions::deleteRemovesThatPrompt()
{
    SavedPromptsStore saved;
    saved.add(QStringLiteral("older"));
    saved.add(QStringLiteral("newer"));
    Fixture f;
    f.open();
    item(submenu(submenu(f.menu(), "Saved Prompts"), "older"), "Delete")->trigger();
    QCOMPARE(saved.prompts(), QStringList{"newer"});
    QTRY_COMPARE(table(submenu(f.menu(), "Saved Prompts")),
                 (QStringList{"newer ▸", "-", "Add Saved Prompt…", "Manage Saved Prompts…"}));
}

TALLOWICK_WIDGET_TEST_MAIN(TestStatusMenuActions)
#include "tst_statusmenuactions.moc"
