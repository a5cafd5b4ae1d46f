/*
 * Tests the quick-paste list over a real X desktop. Scene wires ClipboardStore, FocusKeeper,
 * DesktopPaster, PromptPanel, PasteRouter and QuickPaste together, seeds the store with two text
 * clips, and starts a KeyTarget editor that has just seen a key press. Each test opens the list
 * with the editor's last key time, waits for the window manager to give the popover the keyboard,
 * and drives it with xdotool. One test follows a pick into the editor; the other checks that a
 * pick made over the active prompt panel lands in the prompt, leaving the clipboard and the editor
 * untouched.
 */
#include "DesktopPaster.h"
#include "app/FocusKeeper.h"
#include "app/PasteRouter.h"
#include "app/QuickPaste.h"
#include "app/QuickPastePlacement.h"
#include "capture/ClipboardStore.h"
#include "panel/ClipboardPopoverVC.h"
#include "panel/PanelParts.h"
#include "panel/PanelTestMain.h"
#include "panel/PromptPanel.h"
#include "platform/NotificationCenter.h"
#include "platform/x11/WindowFocus.h"
#include "support/KeyTarget.h"
#include "support/TestDeadline.h"
#include "support/TestFolders.h"

#include "DesktopTools.h"

#include <QLineEdit>
#include <QScreen>
#include <QUuid>


using namespace tallowick;
using tallowick::test::activeWindow;
using tallowick::test::xdotool;

namespace {

// Fresh id per clip; the single flavor carries the UTF-8 bytes and their length, 10 for "older
// clip".
ClipItem textClip(const QString &text)
{
    ClipItem clip;
    clip.id = QUuid::createUuid();
    clip.type = ClipItem::ContentType::text;
    clip.content = text;
    clip.flavors = {{QStringLiteral("public.utf8-plain-text"), text.toUtf8(), text.toUtf8().size()}};
    return clip;
}

// The user's editor with two clips in the history, and the quick paste over the real desktop.
struct Scene {
    // newer clip is added last, and the prompt test reaches older clip with one Down from the
    // first row, so this order matters.
    Scene()
    {
        store.add(textClip(QStringLiteral("older clip")));
        store.add(textClip(QStringLiteral("newer clip")));
    }

    // Starts the editor and presses a key in it, as the user presses the hot key there.
    bool start()
    {
        // One deadline bounds each wait, and the chain stops at the first step that fails.
        const int deadline = test::testDeadlineMs();
        return editor.start() && QTest::qWaitFor([this] { return activeWindow() == editor.window(); }, deadline)
            && xdotool({"key", "shift"}) && QTest::qWaitFor([this] { return editor.lastKeyTime() != 0; }, deadline);
    }

    // Members are built in declaration order, so each uses only those above it: keeper takes
    // focus, panel the paster's beeper and pasteboard, router the store, coordinator and panel,
    // and quickPaste all of them.
    test::KeyTarget editor{QStringLiteral(KEY_TARGET)};
    ClipboardStore store;
    WindowFocus focus;
    FocusKeeper keeper{focus};
    test::DesktopPaster paster{focus};
    PromptPanel panel{paster.beeper, *paster.pasteboard, NotificationCenter::instance()};
    PasteRouter router{store, paster.coordinator, panel, paster.beeper};
    QuickPaste quickPaste{store, keeper, focus, router, paster.beeper};
};

} // namespace

// The list opens over another program's window, as the hot key opens it there.
class TestX11QuickPaste : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each test starts from fresh test folders.
    void init() { test::useCleanTestFolders(); }
    // Releases any modifier a failed test left down.
    void cleanup() { xdotool({"keyup", "shift+super+ctrl+alt"}); }

    void listAtThePointerTakesTheKeyboardAndPastesThePick();
    void pickOverTheActivePromptPanelGoesIntoThePrompt();
};

void TestX11QuickPaste::listAtThePointerTakesTheKeyboardAndPastesThePick()
{
    Scene scene;
    QVERIFY(scene.start());
    test::KeyTarget &target = scene.editor;
    QuickPaste &quickPaste = scene.quickPaste;

    const QPoint mouse(400, 300);
    QVERIFY(xdotool({"mousemove", QString::number(mouse.x()), QString::number(mouse.y())}));
    // The pointer is at a known point before the list opens, so the placement checked below can be
    // computed from it.
    QTRY_COMPARE(QCursor::pos(), mouse);
    quickPaste.showQuickPastePopover(QuickPaste::defaultMaxRows, target.lastKeyTime());

    // A QPointer, so that the replaced popover's deletion shows as it turning null.
    const QPointer<Popover> first = quickPaste.quickPastePopover();
    QVERIFY(first);
    QTRY_COMPARE(activeWindow(), quint32(first->winId()));
    // The hot key again, now over the list: the new list replaces it and keeps the keyboard.
    quickPaste.showQuickPastePopover(QuickPaste::defaultMaxRows, target.lastKeyTime());
    Popover *popover = quickPaste.quickPastePopover();
    QVERIFY(popover && popover != first);
    QTRY_COMPARE(activeWindow(), quint32(popover->winId()));
    // Gives the replaced popover time to be deleted before the null check.
    QTest::qWait(200);
    QTRY_VERIFY(!first);
    QVERIFY(popover->isShown());
    const auto *list = qobject_cast<ClipboardPopoverVC *>(popover->contentWidget());
    QTRY_VERIFY(list->search()->hasFocus());
    // The expected corner is computed from the pointer, the popover's own size, and the available
    // area of the screen under the pointer.
    const QRect visible = QGuiApplication::screenAt(mouse)->availableGeometry();
    QTRY_COMPARE(popover->frameGeometry().topLeft(),
                 quickPastePosition(mouse, popover->frameGeometry().size(), visible));

    // The user types into the list: the filter, then Return.
    QVERIFY(xdotool({"type", "older"}));
    QTRY_COMPARE(list->search()->text(), QStringLiteral("older"));
    // Return picks the filtered row; the paste must land in the editor, which gets the keyboard
    // back.
    QVERIFY(xdotool({"key", "Return"}));

    QTRY_VERIFY(target.pasted(QStringLiteral("older clip")));
    QCOMPARE(activeWindow(), target.window());
    // The picked clip is now first in the store.
    QCOMPARE(scene.store.items().first().content, QStringLiteral("older clip"));
    QCOMPARE(scene.paster.beeper.count, 0);
}

// The user opened the prompt panel from an editor and presses the quick-paste hot key in it.
void TestX11QuickPaste::pickOverTheActivePromptPanelGoesIntoThePrompt()
{
    Scene scene;
    QVERIFY(scene.start());
    const test::KeyTarget &editor = scene.editor;
    PromptPanel &panel = scene.panel;
    QuickPaste &quickPaste = scene.quickPaste;
    // Registered with quickPaste before the panel is shown.
    quickPaste.setPromptPanel(&panel);

    // Records the editor as frontmost before the panel appears over it.
    scene.keeper.recordFrontmost();
    panel.showAtMouse();
    QTRY_VERIFY(panel.isVisible());
    scene.focus.raiseOwnWindow(panel.windowHandle(), editor.lastKeyTime());
    QTRY_COMPARE(activeWindow(), quint32(panel.winId()));
    QVERIFY(xdotool({"type", "Summarise "}));
    PromptInput *input = test::parts(panel).input();
    QTRY_COMPARE(input->toPlainText(), QStringLiteral("Summarise "));
    // Taken before the pick: the prompt route must leave the clipboard's change count as it is,
    // checked at the end.
    const qint64 clipboard = scene.paster.pasteboard->changeCount();

    quickPaste.showQuickPastePopover(QuickPaste::defaultMaxRows, editor.lastKeyTime());
    Popover *popover = quickPaste.quickPastePopover();
    QVERIFY(popover);
    QTRY_COMPARE(activeWindow(), quint32(popover->winId()));
    const auto *list = qobject_cast<ClipboardPopoverVC *>(popover->contentWidget());
    QTRY_VERIFY(list->search()->hasFocus());
    // Down moves from newer clip to older clip, and Return picks it.
    QVERIFY(xdotool({"key", "Down", "Return"}));

    QTRY_COMPARE(input->toPlainText(), QStringLiteral("Summarise older clip"));
    // The keyboard is back in the prompt; nothing went to the editor behind the panel.
    QTRY_COMPARE(activeWindow(), quint32(panel.winId()));
    // Typing again shows that the panel, not the editor, has the keyboard.
    QVERIFY(xdotool({"type", " now"}));
    QTRY_COMPARE(input->toPlainText(), QStringLiteral("Summarise older clip now"));
    // No V press reached the editor behind the panel.
    QCOMPARE(editor.keys().filter("press V"), QStringList());
    QCOMPARE(scene.paster.pasteboard->changeCount(), clipboard);
    QCOMPARE(scene.paster.beeper.count, 0);
}

TALLOWICK_WIDGET_TEST_MAIN_ON(TestX11QuickPaste, "xcb")
#include "tst_x11quickpaste.moc"
