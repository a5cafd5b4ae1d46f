/*
 * Tests Popover on two levels: the static placement function, given anchor rectangles, sizes,
 * preferred edges and screen areas, and live popovers shown over a Desk of two top-level windows.
 * The live tests open a list popover under the desk's button and, where needed, a preview popover
 * parented to the list and shown at its right. They then click chosen widgets and read isShown,
 * isVisible and the aboutToClose and closed signals. aboutToClose carries the clicked widget, or
 * null when code closed the popover. Each test builds its own Desk, so its windows and popovers go
 * away when the test returns.
 */
#include "panel/MouseAnchorWindow.h"
#include "panel/NonFirstResponderTextView.h"
#include "panel/Popover.h"
#include "support/TestDeadline.h"

#include "PanelTestMain.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QVBoxLayout>

#include <memory>

using namespace tallowick;

using Edge = Popover::Edge;
using Behavior = Popover::Behavior;

namespace {

// An owner window with a button to anchor to, and a second window of ours.
struct Desk {
    // Holds the button and the background label in a column, and is the parent of every list
    // popover, so hiding it is what closesWithItsWindow relies on.
    QWidget owner;
    QPushButton *button = new QPushButton(QStringLiteral("Open"), &owner);
    QLabel *background = new QLabel(QStringLiteral("background"), &owner);
    // A second top-level window, set apart from the owner, whose field takes the clicks that count
    // as clicks in another window of the application.
    QWidget other;
    QLineEdit *otherField = new QLineEdit(&other);

    Desk()
    {
        auto *layout = new QVBoxLayout(&owner);
        layout->addWidget(background);
        layout->addWidget(button);
        owner.setGeometry(200, 200, 300, 200);
        other.setGeometry(700, 200, 200, 100);
        owner.show();
        other.show();
    }
};

// A popover with a list, anchored to the desk's button.
std::unique_ptr<Popover> listPopover(Desk &desk, Behavior behavior)
{
    // The popover has the owner as its parent and is also held by the unique_ptr. Each test
    // declares that pointer after its Desk, so the popover is deleted before the owner could
    // delete it as a child.
    auto popover = std::make_unique<Popover>(&desk.owner);
    popover->setBehavior(behavior);
    popover->setContentWidget(new QListWidget);
    popover->setContentSize({200, 150});
    // The anchor is the whole button, in the button's own coordinates, with the popover below it.
    popover->showRelativeTo(desk.button, desk.button->rect(), Edge::bottom);
    return popover;
}

// A preview beside the list, as the lists show one.
std::unique_ptr<Popover> previewBeside(Popover &list)
{
    // Parented to the list popover; the outsideClicks table expects a click on it to close neither
    // popover. Not taking focus keeps the keyboard with the list, as aPreviewNeverTakesTheKeyboard
    // checks.
    auto preview = std::make_unique<Popover>(&list);
    preview->setTakesFocus(false);
    auto *text = new NonFirstResponderTextView;
    text->setPlainText(QStringLiteral("preview text"));
    preview->setContentWidget(text);
    preview->setContentSize({240, 120});
    // Anchored to the list's content widget, so the list popover must already be shown with
    // content before this is called.
    preview->showRelativeTo(list.contentWidget(), list.contentWidget()->rect(), Edge::right);
    return preview;
}

} // namespace

class TestPopover : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void placement_data();
    void placement();
    void placementKeepsOffTheServedWindow_data();
    void placementKeepsOffTheServedWindow();
    void outsideClicks_data();
    void outsideClicks();
    void aClickOnTheOpeningButtonClosesFirstThenReachesIt();
    void closingByCodeReportsNoClickAndHappensOnce();
    void closesWithItsWindow();
    void aPreviewNeverTakesTheKeyboard();
    void quickPasteAnchorsAtTheMouse();
};

void TestPopover::placement_data()
{
    QTest::addColumn<QRect>("anchor");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<Edge>("edge");
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QRect>("expected");
    // Most rows use this screen. Below an anchor means QRect's inclusive bottom() plus 1 plus the
    // 2-pixel gap; above means top() minus 2 minus the height.
    const QRect screen(0, 0, 1280, 800);
    // The anchor's centre of (100, 100, 40, 20) is (119, 109); popovers keep 2 pixels from it.
    QTest::newRow("below, centred") << QRect(100, 100, 40, 20) << QSize(200, 100) << Edge::bottom << screen
                                    << QRect(19, 122, 200, 100);
    // y = 400 - 2 - 100 = 298; x is the same centred 119 - 100 = 19 as the first row.
    QTest::newRow("above when it fits") << QRect(100, 400, 40, 20) << QSize(200, 100) << Edge::top << screen
                                        << QRect(19, 298, 200, 100);
    // Above would start at 100 - 2 - 100 = -2, off the screen, so it goes below at 119 + 1 + 2 =
    // 122, like the first row.
    QTest::newRow("above flips below at the top of the screen")
        << QRect(100, 100, 40, 20) << QSize(200, 100) << Edge::top << screen << QRect(19, 122, 200, 100);
    // To the right it would span 1042 to 1342, past 1280, so it goes left at 1000 - 2 - 300 = 698;
    // y is the anchor's centre 309 less half the height, 259.
    QTest::newRow("right flips left at the right of the screen")
        << QRect(1000, 300, 40, 20) << QSize(300, 100) << Edge::right << screen << QRect(698, 259, 300, 100);
    // To the left it would start at 10 - 2 - 300 = -292, so it goes right at the anchor's right()
    // 49 + 1 + 2 = 52.
    QTest::newRow("left flips right at the left of the screen")
        << QRect(10, 300, 40, 20) << QSize(300, 100) << Edge::left << screen << QRect(52, 259, 300, 100);
    // Centred x would be 1259 - 100 = 1159, ending at 1359, so it is moved left until its right
    // edge meets 1280, giving 1080.
    QTest::newRow("below, pushed in from the right edge")
        << QRect(1250, 100, 20, 20) << QSize(200, 100) << Edge::bottom << screen << QRect(1080, 122, 200, 100);
    // The anchor fills the screen's width, so neither side has room; it keeps the right side and
    // is clamped to x = 1280 - 300 = 980, with y = 399 - 50 = 349.
    QTest::newRow("no room either side stays on the preferred side, within the screen")
        << QRect(0, 350, 1280, 100) << QSize(300, 100) << Edge::right << screen << QRect(980, 349, 300, 100);
    // Even clamped, 1400 pixels cannot fit in 1280, so the left edge is pinned to the screen's 0
    // and the overflow goes off the right.
    QTest::newRow("wider than the screen keeps its left edge on it")
        << QRect(100, 100, 40, 20) << QSize(1400, 100) << Edge::bottom << screen << QRect(0, 122, 1400, 100);
    // This area starts at x 1280; centred x 1294 - 100 = 1194 lies left of it and is moved to
    // 1280, and y = 509 + 1 + 2 = 512.
    QTest::newRow("second screen") << QRect(1290, 500, 10, 10) << QSize(200, 100) << Edge::bottom
                                   << QRect(1280, 0, 1920, 1080) << QRect(1280, 512, 200, 100);
}

void TestPopover::placement()
{
    QFETCH(QRect, anchor);
    QFETCH(QSize, size);
    QFETCH(Edge, edge);
    QFETCH(QRect, available);
    QFETCH(QRect, expected);
    // placement is static and takes the available area as an argument, so no window needs to be
    // shown.
    QCOMPARE(Popover::placement(anchor, size, edge, available), expected);
}

void TestPopover::placementKeepsOffTheServedWindow_data()
{
    QTest::addColumn<QRect>("anchor");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<Edge>("edge");
    QTest::addColumn<QRect>("keepClear");
    QTest::addColumn<QRect>("expected");
    // The panel spans x 400 to 819 and y 300 to 599. In the preview row, y 78 ends at 298, 2
    // pixels above the panel's top, while x 704 stays just right of the tiny anchor.
    const QRect panel(400, 300, 420, 300);
    // A chip inside the panel, centred at x = 515: its list goes on below the panel.
    QTest::newRow("below a chip: past the panel's bottom") << QRect(416, 420, 200, 24) << QSize(320, 240)
                                                           << Edge::bottom << QRect(400, 200, 420, 300)
                                                           << QRect(355, 502, 320, 240);
    // Too little room below the panel, and sliding sideways leaves it off the screen's bottom too.
    QTest::newRow("below a chip near the screen's bottom: above the panel")
        << QRect(416, 700, 200, 24) << QSize(320, 240) << Edge::bottom << QRect(400, 480, 420, 300)
        << QRect(355, 238, 320, 240);
    // Above the panel instead of above the button: y = 300 - 2 - 240 = 58; x = the button's centre
    // 465 - 180 = 285.
    QTest::newRow("above a button: past the panel's top")
        << QRect(416, 312, 100, 24) << QSize(360, 240) << Edge::top << panel << QRect(285, 58, 360, 240);
    // x = the panel's right() 819 + 1 + 2 = 822, clear of the panel; y = the button's centre 323 -
    // 120 = 203.
    QTest::newRow("right of a button: past the panel's right")
        << QRect(700, 312, 100, 24) << QSize(340, 240) << Edge::right << panel << QRect(822, 203, 340, 240);
    // A preview beside a row just above the panel slides up rather than leaving its list.
    QTest::newRow("a preview slides along its list")
        << QRect(700, 289, 2, 2) << QSize(420, 220) << Edge::right << panel << QRect(704, 78, 420, 220);
    // An empty keepClear changes nothing: the list sits below the chip itself at 443 + 1 + 2 =
    // 446.
    QTest::newRow("nothing to keep clear of") << QRect(416, 420, 200, 24) << QSize(320, 240) << Edge::bottom
                                              << QRect() << QRect(355, 446, 320, 240);
    // A keepClear that covers the whole screen leaves nowhere outside it, so the result equals the
    // first placement row.
    QTest::newRow("no room off the window: as without it")
        << QRect(100, 100, 40, 20) << QSize(200, 100) << Edge::bottom << QRect(0, 0, 1280, 800)
        << QRect(19, 122, 200, 100);
}

void TestPopover::placementKeepsOffTheServedWindow()
{
    QFETCH(QRect, anchor);
    QFETCH(QSize, size);
    QFETCH(Edge, edge);
    QFETCH(QRect, keepClear);
    QFETCH(QRect, expected);
    const QRect screen(0, 0, 1280, 800);
    // The screen is fixed here, so only keepClear, the fifth argument, varies between rows.
    QCOMPARE(Popover::placement(anchor, size, edge, screen, keepClear), expected);
}

void TestPopover::outsideClicks_data()
{
    QTest::addColumn<Behavior>("behavior");
    QTest::addColumn<QString>("where");
    QTest::addColumn<bool>("closes");
    const QList<std::pair<const char *, Behavior>> behaviors = {{"application-defined", Behavior::applicationDefined},
                                                                {"transient", Behavior::transient},
                                                                {"semi-transient", Behavior::semitransient}};
    // Which clicks close which popover.
    const QMap<QString, QList<bool>> closes = {
        {QStringLiteral("popover"), {false, false, false}},
        {QStringLiteral("preview"), {false, false, false}},
        {QStringLiteral("owner button"), {false, true, true}},
        {QStringLiteral("owner background"), {false, true, true}},
        {QStringLiteral("other window"), {false, true, false}},
    };
    // The index b picks the matching column of the closes table, so the behaviours list and the
    // table's columns must stay in the same order: application-defined, transient, semi-transient.
    for (int b = 0; b < behaviors.size(); ++b) {
        for (auto it = closes.begin(); it != closes.end(); ++it) {
            // For example "transient, click on other window" expects a close, while
            // "semi-transient, click on other window" does not.
            QTest::addRow("%s, click on %s", behaviors[b].first, qPrintable(it.key()))
                << behaviors[b].second << it.key() << it.value()[b];
        }
    }
}

void TestPopover::outsideClicks()
{
    QFETCH(Behavior, behavior);
    QFETCH(QString, where);
    QFETCH(bool, closes);
    Desk desk;
    // The list popover comes first because the preview anchors to its content widget.
    auto popover = listPopover(desk, behavior);
    auto preview = previewBeside(*popover);
    QSignalSpy aboutToClose(popover.get(), &Popover::aboutToClose);
    QSignalSpy closed(popover.get(), &Popover::closed);

    // The keys must match the strings in the data table. The preview's entry is its text view's
    // viewport, since that is the widget that takes mouse events in a QPlainTextEdit.
    const QMap<QString, QWidget *> targets = {
        {QStringLiteral("popover"), popover->contentWidget()},
        {QStringLiteral("preview"), static_cast<QPlainTextEdit *>(preview->contentWidget())->viewport()},
        {QStringLiteral("owner button"), desk.button},
        {QStringLiteral("owner background"), desk.background},
        {QStringLiteral("other window"), desk.otherField},
    };
    QWidget *target = targets.value(where);
    // The click lands at the centre of the target widget.
    QTest::mouseClick(target, Qt::LeftButton, {}, target->rect().center());

    // Both the popover's own state and the window's visibility must follow the close.
    QCOMPARE(popover->isShown(), !closes);
    QCOMPARE(popover->isVisible(), !closes);
    QCOMPARE(closed.count(), closes ? 1 : 0);
    // The first argument of aboutToClose is the widget that was clicked, which lets an owner tell
    // which click closed the popover.
    if (closes)
        QCOMPARE(aboutToClose.first().first().value<QWidget *>(), target);
    else
        QVERIFY(aboutToClose.isEmpty());
}

void TestPopover::aClickOnTheOpeningButtonClosesFirstThenReachesIt()
{
    Desk desk;
    auto popover = listPopover(desk, Behavior::semitransient);
    // The owner's rule: a press that just closed the popover must not open it again.
    bool justClosed = false;
    QStringList order;
    // aboutToClose is emitted before the button's pressed signal, so justClosed is already set
    // when the pressed handler reads it.
    connect(popover.get(), &Popover::aboutToClose, popover.get(), [&](QWidget *target) {
        order.append(QStringLiteral("aboutToClose"));
        justClosed = target == desk.button;
    });
    connect(desk.button, &QPushButton::pressed, desk.button, [&] {
        order.append(justClosed ? QStringLiteral("pressed, just closed") : QStringLiteral("pressed"));
    });
    QSignalSpy clicked(desk.button, &QPushButton::clicked);

    // One click both closes the popover and reaches the button, which still emits clicked once.
    QTest::mouseClick(desk.button, Qt::LeftButton);
    QCOMPARE(order, (QStringList{"aboutToClose", "pressed, just closed"}));
    QCOMPARE(clicked.count(), 1);
    QVERIFY(!popover->isShown());

    // Once closed, clicks no longer reach the popover.
    justClosed = false;
    // The popover is closed now, so aboutToClose is not emitted again and the press is logged
    // without the just-closed mark.
    QTest::mouseClick(desk.button, Qt::LeftButton);
    QCOMPARE(order.last(), QStringLiteral("pressed"));
}

void TestPopover::closingByCodeReportsNoClickAndHappensOnce()
{
    Desk desk;
    auto popover = listPopover(desk, Behavior::transient);
    QSignalSpy aboutToClose(popover.get(), &Popover::aboutToClose);
    QSignalSpy closed(popover.get(), &Popover::closed);
    // The second close has no effect: each signal stays at one, and aboutToClose carries null
    // because no click caused it.
    popover->close();
    popover->close();
    QCOMPARE(aboutToClose.count(), 1);
    QCOMPARE(aboutToClose.first().first().value<QWidget *>(), nullptr);
    QCOMPARE(closed.count(), 1);

    // Shown again, it watches clicks again.
    popover->showRelativeTo(desk.button, desk.button->rect(), Edge::bottom);
    QVERIFY(popover->isShown());
    QTest::mouseClick(desk.background, Qt::LeftButton);
    QCOMPARE(closed.count(), 2);
}

void TestPopover::closesWithItsWindow()
{
    Desk desk;
    auto popover = listPopover(desk, Behavior::applicationDefined);
    QSignalSpy closed(popover.get(), &Popover::closed);
    // An application-defined popover ignores outside clicks, yet hiding its owner window still
    // closes it.
    desk.owner.hide();
    QCOMPARE(closed.count(), 1);
    QVERIFY(!popover->isShown());
}

void TestPopover::aPreviewNeverTakesTheKeyboard()
{
    Desk desk;
    auto popover = listPopover(desk, Behavior::semitransient);
    auto *list = static_cast<QListWidget *>(popover->contentWidget());
    list->addItems({QStringLiteral("one"), QStringLiteral("two")});
    // Waits until the list popover is active and the list has focus before the preview exists, so
    // the later checks detect any change the preview makes.
    list->setFocus();
    QVERIFY(QTest::qWaitForWindowActive(popover.get(), test::testDeadlineMs()));
    QTRY_COMPARE(QApplication::focusWidget(), list);

    auto preview = previewBeside(*popover);
    QVERIFY(QTest::qWaitForWindowExposed(preview.get(), test::testDeadlineMs()));
    auto *text = static_cast<NonFirstResponderTextView *>(preview->contentWidget());
    // A click followed by a double click at the same point; the hasSelection check below depends
    // on the double click selecting text.
    QTest::mouseClick(text->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseDClick(text->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
    // Lets events queued by the clicks run before checking that activation and focus stayed where
    // they were.
    QCoreApplication::processEvents();

    QCOMPARE(QApplication::activeWindow(), popover.get());
    QCOMPARE(QApplication::focusWidget(), list);
    // The text can still be selected for copying.
    QVERIFY(text->textCursor().hasSelection());
    // Keys keep going to the list.
    list->setCurrentRow(0);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    QCOMPARE(list->currentRow(), 1);
}

void TestPopover::quickPasteAnchorsAtTheMouse()
{
    // atMouse reads the pointer position set here and gives a 1×1 rectangle at it.
    QCursor::setPos(400, 300);
    const MouseAnchorWindow anchor = MouseAnchorWindow::atMouse();
    QCOMPARE(anchor.anchorRect(), QRect(400, 300, 1, 1));

    // This popover has no parent, unlike the list popovers.
    Popover popover;
    popover.setBehavior(Behavior::transient);
    popover.setContentWidget(new QListWidget);
    popover.setContentSize({360, 260});
    // This overload takes only a rectangle in screen coordinates, with no anchor widget.
    popover.showRelativeTo(anchor.anchorRect(), Edge::top);
    QCOMPARE(popover.contentWidget()->size(), QSize(360, 260));
    // Above the pointer, centred on it; a transient popover without an owner closes on any
    // click of ours outside it.
    QVERIFY(popover.frameGeometry().bottom() < 300);
    // Allows one pixel of rounding when centring the frame on the pointer's x.
    QVERIFY(qAbs(popover.frameGeometry().center().x() - 400) <= 1);
    QWidget elsewhere;
    elsewhere.show();
    // A click in another window of ours, after which the transient popover is expected to be
    // closed.
    QTest::mouseClick(&elsewhere, Qt::LeftButton);
    QVERIFY(!popover.isShown());
}

TALLOWICK_WIDGET_TEST_MAIN(TestPopover)
#include "tst_popover.moc"
