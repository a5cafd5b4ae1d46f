#include "DesktopUser.h"
#include "panel/Popover.h"
#include "support/TestDeadline.h"
#include "support/WindowManagerPause.h"

#include "PanelTestMain.h"

#include <QScopeGuard>

using namespace tallowick;

using Edge = Popover::Edge;
using Behavior = Popover::Behavior;

// Leaving the application shows only on a real window system: the offscreen one keeps some
// window of ours active.
class TestPopoverDesktop : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void leavingTheApplicationClosesOnlyATransientPopover_data();
    void leavingTheApplicationClosesOnlyATransientPopover();
    void transientPopoverShownAsOurWindowClosesKeepsOpen();
    void windowCarriesOneSmallIconAtEachOpening();
};

void TestPopoverDesktop::leavingTheApplicationClosesOnlyATransientPopover_data()
{
    QTest::addColumn<Behavior>("behavior");
    QTest::addColumn<bool>("closes");
    QTest::newRow("transient") << Behavior::transient << true;
    QTest::newRow("semi-transient") << Behavior::semitransient << false;
    QTest::newRow("application-defined") << Behavior::applicationDefined << false;
}

void TestPopoverDesktop::leavingTheApplicationClosesOnlyATransientPopover()
{
    QFETCH(Behavior, behavior);
    QFETCH(bool, closes);
    QWidget window;
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window, test::testDeadlineMs()));
    Popover popover;
    popover.setBehavior(behavior);
    popover.setTakesFocus(false);
    popover.setContentSize({100, 100});
    popover.showRelativeTo(QRect(500, 500, 1, 1), Edge::top);
    QCOMPARE(QGuiApplication::applicationState(), Qt::ApplicationActive);

    // With our only active window gone, the user is in another application.
    window.hide();
    QTRY_COMPARE(QGuiApplication::applicationState(), Qt::ApplicationInactive);
    if (closes)
        QTRY_VERIFY(!popover.isShown());
    else
        QTest::qWait(50);
    QCOMPARE(popover.isShown(), !closes);
}

// When our active window closes, the application stays active a moment longer, until the window
// system has told it that no other window of ours takes the keyboard. A transient popover that the
// user opens in that moment (the quick-paste list, as the panel closes) is not given the keyboard
// before the change to inactive comes; that change is no sign that the user went elsewhere.
void TestPopoverDesktop::transientPopoverShownAsOurWindowClosesKeepsOpen()
{
    QWidget window;
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window, test::testDeadlineMs()));
    Popover popover;
    popover.setBehavior(Behavior::transient);
    popover.setContentSize({100, 100});
    {
        // The window manager stands still, as it may on a loaded machine: the popover is neither
        // mapped nor given the keyboard until the application has turned inactive.
        const test::WindowManagerPause pause;
        QVERIFY(pause.isPaused());
        window.hide();
        popover.showAt({300, 300});
        QTRY_COMPARE(QGuiApplication::applicationState(), Qt::ApplicationInactive);
        // A popover that closes on leaving the application does so on the turn after the change.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        QVERIFY(popover.isShown());
    }
    QTRY_VERIFY(popover.isActiveWindow());
    QVERIFY(popover.isShown());
}

// Closing a popover destroys its window and showing it makes one anew, which Qt sends the window
// icon at every size it has: the application's sizes cost more than the popover's own work.
void TestPopoverDesktop::windowCarriesOneSmallIconAtEachOpening()
{
    test::DesktopUser user;
    QVERIFY(user.isConnected());
    // Made before the application has its icon, as the panel's popovers are.
    Popover popover;
    popover.setContentSize({100, 100});
    QIcon icon;
    for (int size : {16, 64, 256}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::darkBlue);
        icon.addPixmap(pixmap);
    }
    QGuiApplication::setWindowIcon(icon);
    const auto restore = qScopeGuard([] { QGuiApplication::setWindowIcon({}); });

    const qint64 pid = QCoreApplication::applicationPid();
    for (int opening = 1; opening <= 2; ++opening) {
        popover.showAt({300, 300});
        const auto window = quint32(popover.winId());
        // Mapped: everything Qt sent before the map has reached the server.
        QTRY_VERIFY(user.visibleWindowsOf(pid).contains(window));
        // Width, height and the pixels of the one 16-pixel size.
        QCOMPARE(user.iconBytes(window), std::optional<int>(4 * (2 + 16 * 16)));
        popover.close();
        QTRY_VERIFY(!user.visibleWindowsOf(pid).contains(window));
    }
}

TALLOWICK_WIDGET_TEST_MAIN_ON(TestPopoverDesktop, "xcb")
#include "tst_popoverdesktop.moc"
