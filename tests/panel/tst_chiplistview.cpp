/*
 * Tests ChipListView, a set of rows addressed by position, each with a chip button and a minus
 * button. rebuild sets the row count, addChip and removeChip change it by one, and onPick and
 * onRemove report the position a row has when clicked rather than when it was built. Further tests
 * cover when minus buttons are enabled, plain-text titles, cutting long titles at the tail with an
 * ellipsis, and the chip font.
 */
#include "PanelTestMain.h"

#include "panel/ChipButton.h"
#include "panel/ChipListView.h"
#include "support/TestDeadline.h"

#include <QSignalSpy>
#include <QVBoxLayout>

using namespace tallowick;

class TestChipListView : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void rowsAfterRebuild();
    void clicksReportPresentPositions();
    void minusClickRemovesItsOwnRow();
    void minusButtonsEnabled_data();
    void minusButtonsEnabled();
    void addAndRemoveEnableMinusButtonsWhileBusy();
    void titlesArePlainText();
    void longTitleIsCutAtTheTail();
    void chipFont();
};

void TestChipListView::rowsAfterRebuild()
{
    ChipListView view;
    QCOMPARE(view.count(), 0);
    view.rebuild(3);
    QCOMPARE(view.count(), 3);
    for (int position = 0; position < 3; ++position) {
        // New rows show a default title and tooltip until setTitles; positions past the last row
        // give null.
        QCOMPARE(view.chipButton(position)->title(), QStringLiteral("Latest clipboard"));
        QCOMPARE(view.minusButton(position)->toolTip(), QStringLiteral("Remove context (Ctrl+D)"));
    }
    QCOMPARE(view.chipButton(3), nullptr);
    view.rebuild(1);
    QCOMPARE(view.count(), 1);
    QCOMPARE(view.minusButton(1), nullptr);
}

void TestChipListView::clicksReportPresentPositions()
{
    ChipListView view;
    QList<int> picked;
    QList<int> removed;
    view.onPick = [&](int position) { picked.append(position); };
    view.onRemove = [&](int position) { removed.append(position); };
    view.rebuild(3);
    view.setTitles({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});

    // Removing 0 leaves rows b and c. Positions 2 and -1 are then out of range and ignored, so two
    // rows remain.
    view.removeChip(0);
    view.removeChip(2); // not a row any more
    view.removeChip(-1);
    QCOMPARE(view.count(), 2);
    QCOMPARE(view.chipButton(1)->title(), QStringLiteral("c"));

    // Clicks report current positions. c now sits at 1, and this remove callback only records, so
    // the minus at 0 reports 0. The chip added at the end reports 2.
    view.chipButton(1)->click();
    view.minusButton(0)->click();
    view.addChip();
    view.chipButton(2)->click();
    QCOMPARE(picked, QList<int>({1, 2}));
    QCOMPARE(removed, QList<int>({0}));
}

void TestChipListView::minusClickRemovesItsOwnRow()
{
    ChipListView view;
    QList<int> picked;
    // The remove callback removes the clicked row from within its own click, so the view changes
    // while that click is still being delivered. Later clicks must still land on the rows that
    // remain.
    view.onRemove = [&](int position) { view.removeChip(position); };
    view.onPick = [&](int position) { picked.append(position); };
    view.rebuild(3);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view, test::testDeadlineMs()));

    QTest::mouseClick(view.minusButton(1), Qt::LeftButton);
    QCOMPARE(view.count(), 2);
    QTest::mouseClick(view.minusButton(0), Qt::LeftButton);
    QCOMPARE(view.count(), 1);
    // Processes pending events from the removals before the next click.
    QTest::qWait(0);
    QTest::mouseClick(view.chipButton(0), Qt::LeftButton);
    QCOMPARE(picked, QList<int>{0});
}

void TestChipListView::minusButtonsEnabled_data()
{
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("busy");
    QTest::addColumn<bool>("expected");

    // Minus buttons end up enabled only when enabled is true and busy is false.
    QTest::newRow("idle") << true << false << true;
    QTest::newRow("busy") << false << true << false;
    QTest::newRow("enabled but busy") << true << true << false;
    QTest::newRow("no clips") << false << false << false;
}

void TestChipListView::minusButtonsEnabled()
{
    QFETCH(bool, enabled);
    QFETCH(bool, busy);
    QFETCH(bool, expected);

    ChipListView view;
    view.rebuild(2);
    // Setting the opposite state first means the second call must actually change the buttons.
    view.updateEnabledState(!expected, !busy);
    view.updateEnabledState(enabled, busy);
    QCOMPARE(view.minusButton(0)->isEnabled(), expected);
    QCOMPARE(view.minusButton(1)->isEnabled(), expected);
}

void TestChipListView::addAndRemoveEnableMinusButtonsWhileBusy()
{
    ChipListView view;
    view.rebuild(2);
    // After updateEnabledState has disabled the minus buttons, addChip and removeChip enable them
    // all again, down to the last row.
    view.updateEnabledState(false, true);
    view.addChip();
    for (int position = 0; position < 3; ++position)
        QVERIFY(view.minusButton(position)->isEnabled());

    view.updateEnabledState(false, true);
    view.removeChip(2);
    QVERIFY(view.minusButton(0)->isEnabled());
    QVERIFY(view.minusButton(1)->isEnabled());

    // The last chip can be removed too.
    view.removeChip(1);
    QVERIFY(view.minusButton(0)->isEnabled());
}

void TestChipListView::titlesArePlainText()
{
    QWidget window;
    auto *view = new ChipListView(&window);
    (new QVBoxLayout(&window))->addWidget(view);
    int picks = 0;
    view->onPick = [&](int) { ++picks; };
    view->rebuild(1);
    const QString title = QStringLiteral("<b>R&D</b>");
    // Titles beyond the row count are ignored.
    view->setTitles({title, QStringLiteral("ignored")});
    window.resize(400, 80);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window, test::testDeadlineMs()));

    QCOMPARE(view->chipButton(0)->title(), title);
    // The shown title keeps the tags and the ampersand as written.
    QCOMPARE(view->chipButton(0)->displayedTitle(), title);
    // A clip's "&" makes no key of the chip.
    QTest::keyClick(&window, Qt::Key_D, Qt::AltModifier);
    QVERIFY(!view->chipButton(0)->isDown());
    QTest::qWait(300); // a mnemonic clicks after a short animation
    QCOMPARE(picks, 0);
}

void TestChipListView::longTitleIsCutAtTheTail()
{
    QWidget window;
    auto *view = new ChipListView(&window);
    (new QVBoxLayout(&window))->addWidget(view);
    view->rebuild(2);
    // A 200-character title cannot fit in a 240-pixel window.
    const QString longTitle = QString(200, u'w');
    view->setTitles({longTitle, QStringLiteral("short")});
    window.resize(240, 100);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window, test::testDeadlineMs()));

    ChipButton *chip = view->chipButton(0);
    QVERIFY(chip->geometry().right() < view->width());
    const QString shown = chip->displayedTitle();
    // The shown title is a prefix of the whole plus an ellipsis: longer than one character and
    // shorter than the title.
    QVERIFY2(shown.size() > 1 && shown.size() < longTitle.size(), qPrintable(shown));
    QVERIFY(shown.endsWith(QChar(0x2026)));
    QVERIFY(longTitle.startsWith(shown.chopped(1)));
    QCOMPARE(view->chipButton(1)->displayedTitle(), QStringLiteral("short"));

    // Room again: the whole title.
    window.resize(4000, 100);
    // Widening the window recomputes the shown title, so cutting follows resizes.
    QTRY_COMPARE(chip->displayedTitle(), longTitle);
}

void TestChipListView::chipFont()
{
    ChipListView view;
    view.rebuild(1);
    // Chips start at a 12-pixel DemiBold font.
    QCOMPARE(view.chipButton(0)->font().pixelSize(), 12);
    QCOMPARE(view.chipButton(0)->font().weight(), QFont::DemiBold);

    // The new size applies to chips added later and to those built by rebuild, and the weight
    // stays DemiBold.
    view.setChipFontSize(15);
    view.addChip();
    view.rebuild(2);
    for (int position = 0; position < 2; ++position) {
        QCOMPARE(view.chipButton(position)->font().pixelSize(), 15);
        QCOMPARE(view.chipButton(position)->font().weight(), QFont::DemiBold);
    }
}

TALLOWICK_WIDGET_TEST_MAIN(TestChipListView)
#include "tst_chiplistview.moc"
