#include "app/QuickPastePlacement.h"

#include <QTest>

using namespace tallowick;

class TestQuickPaste : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void placement_data();
    void placement();
};

void TestQuickPaste::placement_data()
{
    QTest::addColumn<QPoint>("mouse");
    QTest::addColumn<QRect>("visible");
    QTest::addColumn<QPoint>("topLeft");

    // A 1280 × 800 screen under a 24 px top bar; the list is 360 × 260.
    const QRect screen(0, 24, 1280, 776);
    QTest::newRow("hangs below the pointer") << QPoint(600, 400) << screen << QPoint(584, 384);
    QTest::newRow("right edge just fits") << QPoint(936, 400) << screen << QPoint(920, 384);
    QTest::newRow("right edge: 4 px inside") << QPoint(937, 400) << screen << QPoint(916, 384);
    QTest::newRow("pointer at the right edge") << QPoint(1279, 400) << screen << QPoint(916, 384);
    QTest::newRow("left edge: 4 px inside") << QPoint(10, 400) << screen << QPoint(4, 384);
    QTest::newRow("left edge of a second screen") << QPoint(1285, 300) << QRect(1280, 0, 1024, 768)
                                                  << QPoint(1284, 284);
    // The bottom may come as close as 4 px to the visible bottom (800).
    QTest::newRow("bottom edge just fits") << QPoint(600, 552) << screen << QPoint(584, 536);
    QTest::newRow("bottom edge: opens above") << QPoint(600, 553) << screen << QPoint(584, 305);
    QTest::newRow("pointer at the bottom") << QPoint(600, 799) << screen << QPoint(584, 551);
    QTest::newRow("above, but the top fits") << QPoint(600, 300) << QRect(0, 24, 1280, 400) << QPoint(584, 52);
    QTest::newRow("above, clamped to the top") << QPoint(600, 250) << QRect(0, 24, 1280, 400) << QPoint(584, 28);
    QTest::newRow("corner: right and bottom") << QPoint(1270, 790) << screen << QPoint(916, 542);
}

void TestQuickPaste::placement()
{
    QFETCH(QPoint, mouse);
    QFETCH(QRect, visible);
    QFETCH(QPoint, topLeft);

    QCOMPARE(quickPastePosition(mouse, QSize(360, 260), visible), topLeft);
}

QTEST_GUILESS_MAIN(TestQuickPaste)
#include "tst_quickpaste.moc"
