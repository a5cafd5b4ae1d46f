#include "app/CommandVSender.h"
#include "app/FocusKeeper.h"
#include "app/PasteCoordinator.h"
#include "app/PasteRouter.h"
#include "app/QuickPaste.h"
#include "app/QuickPastePlacement.h"
#include "capture/ClipboardStore.h"
#include "panel/ClipboardPopoverVC.h"
#include "panel/PanelTestMain.h"
#include "panel/PromptPanel.h"
#include "platform/NotificationCenter.h"
#include "platform/x11/KeySender.h"
#include "platform/x11/WindowFocus.h"
#include "platform/x11/X11Pasteboard.h"
#include "support/CountingBeeper.h"
#include "support/KeyTarget.h"
#include "support/TestDeadline.h"
#include "support/TestFolders.h"

#include <QLineEdit>
#include <QProcess>
#include <QScreen>
#include <QUuid>

#include <memory>

using namespace tallowick;

namespace {

quint32 activeWindow()
{
    const auto app = WindowFocus().frontmostApplication();
    return app ? app->window : 0;
}

bool xdotool(const QStringList &arguments)
{
    return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
}

ClipItem textClip(const QString &text)
{
    ClipItem clip;
    clip.id = QUuid::createUuid();
    clip.type = ClipItem::ContentType::text;
    clip.content = text;
    clip.flavors = {{QStringLiteral("public.utf8-plain-text"), text.toUtf8(), text.toUtf8().size()}};
    return clip;
}

} // namespace

// The list opens over another program's window, as the hot key opens it there.
class TestX11QuickPaste : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { test::useCleanTestFolders(); }
    void cleanup() { xdotool({"keyup", "shift+super+ctrl+alt"}); }

    void listAtThePointerTakesTheKeyboardAndPastesThePick();
};

void TestX11QuickPaste::listAtThePointerTakesTheKeyboardAndPastesThePick()
{
    test::KeyTarget target(QStringLiteral(KEY_TARGET));
    QVERIFY(target.start());
    QTRY_COMPARE(activeWindow(), target.window());
    // The hot key as the user presses it in the target.
    QVERIFY(xdotool({"key", "shift"}));
    QTRY_VERIFY(target.lastKeyTime() != 0);

    ClipboardStore store;
    store.add(textClip(QStringLiteral("older clip")));
    store.add(textClip(QStringLiteral("newer clip")));
    WindowFocus focus;
    FocusKeeper keeper(focus);
    const std::unique_ptr<Pasteboard> pasteboard = createDesktopPasteboard();
    test::CountingBeeper beeper;
    KeySender keys;
    CommandVSender sender(keys);
    PasteCoordinator paster(*pasteboard, focus, beeper, sender);
    PromptPanel panel(beeper, *pasteboard, NotificationCenter::instance());
    PasteRouter router(store, paster, panel, beeper);
    QuickPaste quickPaste(store, keeper, focus, router, beeper);

    const QPoint mouse(400, 300);
    QVERIFY(xdotool({"mousemove", QString::number(mouse.x()), QString::number(mouse.y())}));
    QTRY_COMPARE(QCursor::pos(), mouse);
    quickPaste.showQuickPastePopover(QuickPaste::defaultMaxRows, target.lastKeyTime());

    const QPointer<Popover> first = quickPaste.quickPastePopover();
    QVERIFY(first);
    QTRY_COMPARE(activeWindow(), quint32(first->winId()));
    // The hot key again, now over the list: the new list replaces it and keeps the keyboard.
    quickPaste.showQuickPastePopover(QuickPaste::defaultMaxRows, target.lastKeyTime());
    Popover *popover = quickPaste.quickPastePopover();
    QVERIFY(popover && popover != first);
    QTRY_COMPARE(activeWindow(), quint32(popover->winId()));
    QTest::qWait(200);
    QTRY_VERIFY(!first);
    QVERIFY(popover->isShown());
    const auto *list = qobject_cast<ClipboardPopoverVC *>(popover->contentWidget());
    QTRY_VERIFY(list->search()->hasFocus());
    const QRect visible = QGuiApplication::screenAt(mouse)->availableGeometry();
    QTRY_COMPARE(popover->frameGeometry().topLeft(),
                 quickPastePosition(mouse, popover->frameGeometry().size(), visible));

    // The user types into the list: the filter, then Return.
    QVERIFY(xdotool({"type", "older"}));
    QTRY_COMPARE(list->search()->text(), QStringLiteral("older"));
    QVERIFY(xdotool({"key", "Return"}));

    QTRY_VERIFY(target.pasted(QStringLiteral("older clip")));
    QCOMPARE(activeWindow(), target.window());
    QCOMPARE(store.items().first().content, QStringLiteral("older clip"));
    QCOMPARE(beeper.count, 0);
}

TALLOWICK_WIDGET_TEST_MAIN_ON(TestX11QuickPaste, "xcb")
#include "tst_x11quickpaste.moc"
