#include "StatusMenuFixture.h"
#include "chat/ModelStore.h"
#include "panel/DisplayText.h"
#include "panel/PanelTestMain.h"
#include "panel/SavedPromptsStore.h"
#include "platform/UserDefaults.h"
#include "support/SyncWait.h"
#include "support/TestDeadline.h"

#include <QActionGroup>
#include <QPointer>
#include <QSystemTrayIcon>

#include <algorithm>

using namespace tallowick;
using namespace tallowick::test;

namespace {

// Every item of the menu is checkable and in one exclusive group: menus draw them with radio marks.
bool isRadioChoice(const QMenu *menu)
{
    const QList<QAction *> actions = menu->actions();
    const QActionGroup *group = actions.isEmpty() ? nullptr : actions.first()->actionGroup();
    return group && group->isExclusive() && std::all_of(actions.cbegin(), actions.cend(), [group](const QAction *action) {
               return action->isCheckable() && action->actionGroup() == group;
           });
}

} // namespace

// The tray menu as the user reads it: its items, their states and what changes them.
class TestStatusMenu : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { useCleanTrayState(); }
    void cleanup() { UserDefaults::clearAll(); }

    void firstOpening();
    void accountItems_data();
    void accountItems();
    void savedPromptTitles_data();
    void savedPromptTitles();
    void checkedChoices_data();
    void checkedChoices();
    void clipsShowUpOnlyWhileOpen();
};

void TestStatusMenu::firstOpening()
{
    Fixture f;
    syncWait(APIKeysStore::setKey(&f.apiKeys, APIKeysStore::Field::anthropic, QStringLiteral("sk-ant-0123456789abcdef")));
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
    QVERIFY(isRadioChoice(models));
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
        QVERIFY(syncWait(LocalAuthStore::saveTokens(QStringLiteral("access"), QStringLiteral("refresh"), std::nullopt, guest)));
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
    QTest::newRow("a tab does not open the key column") << "a\tb" << "a b";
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
    QVERIFY(isRadioChoice(submenu(f.menu(), "Appearance")));
    QVERIFY(isRadioChoice(submenu(f.menu(), "Size")));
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

TALLOWICK_WIDGET_TEST_MAIN(TestStatusMenu)
#include "tst_statusmenu.moc"
