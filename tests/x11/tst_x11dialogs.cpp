#include "app/StatusMenuFixture.h"
#include "panel/PanelTestMain.h"
#include "panel/SavedPromptsManagerController.h"
#include "panel/SavedPromptsStore.h"
#include "support/KeyTarget.h"
#include "support/TestDeadline.h"

#include "DesktopTools.h"

#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>

using namespace tallowick;
using namespace tallowick::test;

namespace {

// Opens the menu at the path ("API Keys", "OpenAI…") as the tray would, then clicks its last item
// as the user does.
bool clickMenuItem(QMenu *menu, const QStringList &path)
{
    QMenu *shown = menu;
    for (qsizetype i = 0; i + 1 < path.size() && shown; ++i)
        shown = submenu(shown, path[i]);
    if (!shown)
        return false;
    // The menu fills itself as it opens.
    shown->popup(QPoint(200, 200));
    QAction *action = item(shown, path.last());
    if (!action || !QTest::qWaitForWindowExposed(shown, testDeadlineMs()))
        return false;
    const QPoint at = shown->mapToGlobal(shown->actionGeometry(action).center());
    return xdotool({"mousemove", QString::number(at.x()), QString::number(at.y()), "click", "1"});
}

Alert *shownAlert()
{
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (auto *alert = qobject_cast<Alert *>(window); alert && alert->isVisible())
            return alert;
    }
    return nullptr;
}

// What the typed text landed in, for the field kinds of the dialogs.
QString textOf(QWidget *field)
{
    if (auto *line = qobject_cast<QLineEdit *>(field))
        return line->text();
    if (auto *plain = qobject_cast<QPlainTextEdit *>(field))
        return plain->toPlainText();
    return {};
}

} // namespace

// The tray menu's dialogs open on a window manager that guards focus, with the user working in
// another program when the menu item is clicked.
class TestX11Dialogs : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { useCleanTrayState(); }
    void cleanup()
    {
        // A failed case leaves its dialog open.
        while (Alert *alert = shownAlert())
            alert->reject();
        xdotool({"keyup", "shift+super+ctrl+alt"});
    }

    void menuDialogTakesTheKeyboardInItsField_data();
    void menuDialogTakesTheKeyboardInItsField();
    void managerWindowAndItsDialogTakeTheKeyboard();
    void textDialogKeys();
};

void TestX11Dialogs::menuDialogTakesTheKeyboardInItsField_data()
{
    QTest::addColumn<QStringList>("path");
    QTest::addColumn<QString>("fieldClass");
    QTest::newRow("key") << QStringList{"API Keys", "OpenAI…  (Not set)"} << QStringLiteral("QLineEdit");
    QTest::newRow("add saved prompt") << QStringList{"Saved Prompts", "Add Saved Prompt…"}
                                      << QStringLiteral("QPlainTextEdit");
    QTest::newRow("login") << QStringList{"Login"} << QStringLiteral("QLineEdit");
    QTest::newRow("register") << QStringList{"Register Account"} << QStringLiteral("QLineEdit");
}

void TestX11Dialogs::menuDialogTakesTheKeyboardInItsField()
{
    QFETCH(QStringList, path);
    QFETCH(QString, fieldClass);
    KeyTarget target(QStringLiteral(KEY_TARGET));
    QVERIFY(target.start());
    QTRY_COMPARE(activeWindow(), target.window());
    // The user works there, then goes to the tray.
    QVERIFY(xdotool({"key", "shift"}));
    QTRY_VERIFY(target.lastKeyTime() != 0);

    Fixture tray;
    tray.open();
    QVERIFY(clickMenuItem(tray.menu(), path));
    Alert *alert = nullptr;
    QTRY_VERIFY((alert = shownAlert()) != nullptr);
    QTRY_VERIFY(alert->isActiveWindow());
    QTRY_COMPARE(QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "", fieldClass.toLatin1());
    QWidget *field = QApplication::focusWidget();
    QCOMPARE(field->window(), alert);
    QVERIFY(xdotool({"type", "typed"}));
    QTRY_COMPARE(textOf(field), QStringLiteral("typed"));
    QVERIFY(!target.keys().contains(QStringLiteral("press T -")));
}

// The manager window takes the keyboard in its list; its Add dialog, opened by a click on its
// button, in the dialog's text.
void TestX11Dialogs::managerWindowAndItsDialogTakeTheKeyboard()
{
    Fixture tray;
    SavedPromptsStore().add(QStringLiteral("kept prompt"));
    tray.open();
    QVERIFY(clickMenuItem(tray.menu(), {"Saved Prompts", "Manage Saved Prompts…"}));
    SavedPromptsManagerController *manager = nullptr;
    QTRY_VERIFY((manager = tray.controller.actions().savedPromptsManager()) && manager->panel());
    QWidget *window = manager->panel();
    QTRY_VERIFY(window->isActiveWindow());
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(manager->tableView()));

    QPushButton *add = nullptr;
    for (QPushButton *button : window->findChildren<QPushButton *>()) {
        if (button->text() == QStringLiteral("Add…"))
            add = button;
    }
    QVERIFY(add);
    const QPoint at = add->mapToGlobal(add->rect().center());
    QVERIFY(xdotool({"mousemove", QString::number(at.x()), QString::number(at.y()), "click", "1"}));
    Alert *alert = nullptr;
    QTRY_VERIFY((alert = shownAlert()) != nullptr);
    QTRY_VERIFY(alert->isActiveWindow());
    auto *editor = qobject_cast<QPlainTextEdit *>(QApplication::focusWidget());
    QVERIFY(editor);
    QCOMPARE(editor->window(), alert);
    QVERIFY(xdotool({"type", "typed"}));
    QTRY_COMPARE(editor->toPlainText(), QStringLiteral("typed"));
    alert->reject();
    window->close();
}

// In the multi-line text dialog Return breaks the line, Tab goes on to the buttons and Ctrl+Return
// confirms.
void TestX11Dialogs::textDialogKeys()
{
    Fixture tray;
    tray.open();
    QVERIFY(clickMenuItem(tray.menu(), {"Saved Prompts", "Add Saved Prompt…"}));
    Alert *alert = nullptr;
    QTRY_VERIFY((alert = shownAlert()) != nullptr);
    auto *editor = alert->findChild<QPlainTextEdit *>();
    QVERIFY(editor);
    QTRY_VERIFY(editor->hasFocus());

    QVERIFY(xdotool({"type", "first"}));
    QVERIFY(xdotool({"key", "Return", "s", "Tab"}));
    QTRY_VERIFY(qobject_cast<QPushButton *>(QApplication::focusWidget()));
    QCOMPARE(editor->toPlainText(), QStringLiteral("first\ns"));
    QVERIFY(xdotool({"key", "shift+Tab"}));
    QTRY_VERIFY(editor->hasFocus());
    // The dialog deletes itself once it has ended.
    const QPointer<Alert> ending(alert);
    QVERIFY(xdotool({"key", "ctrl+Return"}));
    QTRY_VERIFY(!ending || !ending->isVisible());
    QCOMPARE(SavedPromptsStore().prompts(), QStringList{QStringLiteral("first\ns")});
}

TALLOWICK_WIDGET_TEST_MAIN_ON(TestX11Dialogs, "xcb")
#include "tst_x11dialogs.moc"
