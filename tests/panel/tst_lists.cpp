/*
 * Table-driven checks of the panel's list helpers: chat-turn identity keys, list heights, row
 * clamping, the preview's side and frame, centred scroll offsets, and the quick-paste rows with
 * their filter. Each _data slot adds named rows of inputs and an expected result. Its partner slot
 * fetches one row, makes one call and compares the result. The helpers need no windows, so
 * QTEST_GUILESS_MAIN runs them without a GUI application.
 */
#include "PanelTestSupport.h"

#include "chat/ChatTurn.h"
#include "panel/ClipboardPopoverRows.h"
#include "panel/ListGeometry.h"
#include "panel/PreviewPlacement.h"

#include <QTest>

using namespace tallowick;
using namespace tallowick::test;

// Lets ChatTurn be a QTest column type and be read back by QFETCH.
Q_DECLARE_METATYPE(tallowick::ChatTurn)

class TestLists : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void historyIdentityKey_data();
    void historyIdentityKey();
    void listHeight_data();
    void listHeight();
    void clampedRow_data();
    void clampedRow();
    void previewSide_data();
    void previewSide();
    void previewFrame_data();
    void previewFrame();
    void centredScrollOffset_data();
    void centredScrollOffset();
    void quickPasteFilter_data();
    void quickPasteFilter();
    void quickPasteRowsKeepTheirClips();
};

void TestLists::historyIdentityKey_data()
{
    using W = ChatTurn::Who;
    // Reference-date seconds of 1970-01-01: -978307200.
    QTest::addColumn<ChatTurn>("a");
    QTest::addColumn<ChatTurn>("b");
    QTest::addColumn<bool>("same");
    QTest::newRow("same second") << turnOf(W::user, "hi", 10.2) << turnOf(W::user, "hi", 10.9) << true;
    QTest::newRow("next second") << turnOf(W::user, "hi", 10.9) << turnOf(W::user, "hi", 11.0) << false;
    QTest::newRow("other role") << turnOf(W::user, "hi", 10) << turnOf(W::assistant, "hi", 10) << false;
    QTest::newRow("changed text") << turnOf(W::user, "hi", 10) << turnOf(W::user, "hi!", 10) << false;
    // By the comment above, the times count from that reference date. Plus 978307200 they become
    // -0.5 and 0.4, and toward zero both give 0. The next row's -1.5 and -0.5 give -1 and 0, so
    // they differ.
    QTest::newRow("truncated toward zero around 1970")
        << turnOf(W::user, "x", -978307200.5) << turnOf(W::user, "x", -978307199.6) << true;
    QTest::newRow("before 1970 whole seconds differ")
        << turnOf(W::user, "x", -978307201.5) << turnOf(W::user, "x", -978307200.5) << false;
}

void TestLists::historyIdentityKey()
{
    QFETCH(ChatTurn, a);
    QFETCH(ChatTurn, b);
    QFETCH(bool, same);
    QCOMPARE(tallowick::historyIdentityKey(a) == tallowick::historyIdentityKey(b), same);
}

void TestLists::listHeight_data()
{
    QTest::addColumn<qreal>("rowHeight");
    QTest::addColumn<qreal>("padding");
    QTest::addColumn<qreal>("maxHeight");
    QTest::addColumn<int>("rows");
    QTest::addColumn<qreal>("expected");
    // With 18-point rows and 6 of padding, each row takes 24. Up to five rows stay at the 120
    // floor, seven give 7 × 24 = 168, and twenty would give 480 but are capped at 240.
    QTest::newRow("normal, empty") << 18.0 << 6.0 << 240.0 << 0 << 120.0;
    QTest::newRow("normal, 3 rows") << 18.0 << 6.0 << 240.0 << 3 << 120.0;
    QTest::newRow("normal, 5 rows") << 18.0 << 6.0 << 240.0 << 5 << 120.0;
    QTest::newRow("normal, 7 rows") << 18.0 << 6.0 << 240.0 << 7 << 168.0;
    QTest::newRow("normal, 8 rows") << 18.0 << 6.0 << 240.0 << 8 << 192.0;
    QTest::newRow("normal, 20 rows") << 18.0 << 6.0 << 240.0 << 20 << 240.0;
    QTest::newRow("large, 3 rows") << 24.0 << 8.0 << 320.0 << 3 << 128.0;
    QTest::newRow("large, 20 rows") << 24.0 << 8.0 << 320.0 << 20 << 320.0;
    QTest::newRow("large history, 100 rows") << 24.0 << 8.0 << 340.0 << 100 << 340.0;
    // The cap wins over the floor: two rows give 100, not 120.
    QTest::newRow("maximum below the minimum") << 18.0 << 6.0 << 100.0 << 2 << 100.0;
}

void TestLists::listHeight()
{
    QFETCH(qreal, rowHeight);
    QFETCH(qreal, padding);
    QFETCH(qreal, maxHeight);
    QFETCH(int, rows);
    QFETCH(qreal, expected);
    QCOMPARE(tallowick::listHeight(rowHeight, padding, rows, maxHeight), expected);
}

void TestLists::clampedRow_data()
{
    QTest::addColumn<int>("current");
    QTest::addColumn<int>("delta");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("expected");
    // The result is current plus delta kept within 0 to rows - 1. So 7 - 1 = 6 becomes 4, and -1 +
    // 1 gives row 0.
    QTest::newRow("up on the first row") << 0 << -1 << 5 << 0;
    QTest::newRow("down on the last row") << 4 << 1 << 5 << 4;
    QTest::newRow("down") << 2 << 1 << 5 << 3;
    QTest::newRow("up") << 2 << -1 << 5 << 1;
    QTest::newRow("down from no row") << -1 << 1 << 5 << 0;
    QTest::newRow("beyond the end") << 7 << -1 << 5 << 4;
}

void TestLists::clampedRow()
{
    QFETCH(int, current);
    QFETCH(int, delta);
    QFETCH(int, rows);
    QFETCH(int, expected);
    QCOMPARE(tallowick::clampedRow(current, delta, rows), expected);
}

void TestLists::previewSide_data()
{
    QTest::addColumn<qreal>("margin");
    QTest::addColumn<qreal>("spaceRight");
    QTest::addColumn<qreal>("spaceLeft");
    QTest::addColumn<bool>("right");
    // The preview is 420 wide, so the right needs 420 + 28 = 448. At 447 it moves left only
    // because the left has more room. When neither side fits and the left is no better, or there
    // is no screen space at all, it stays right.
    QTest::newRow("fits on the right") << 28.0 << 448.0 << 900.0 << true;
    QTest::newRow("short by one point, more room left") << 28.0 << 447.0 << 900.0 << false;
    QTest::newRow("does not fit, left no better") << 28.0 << 100.0 << 100.0 << true;
    QTest::newRow("history margin") << 20.0 << 440.0 << 900.0 << true;
    QTest::newRow("no screen information") << 28.0 << 0.0 << 0.0 << true;
}

void TestLists::previewSide()
{
    QFETCH(qreal, margin);
    QFETCH(qreal, spaceRight);
    QFETCH(qreal, spaceLeft);
    QFETCH(bool, right);
    QCOMPARE(previewOpensRight(420, margin, spaceRight, spaceLeft), right);
}

void TestLists::previewFrame_data()
{
    QTest::addColumn<QRect>("list");
    QTest::addColumn<int>("rowCentreY");
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QRect>("panel");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QRect>("expected");
    const QRect screen(0, 0, 1280, 800);
    const QRect small(0, 0, 800, 600);
    // The list's right edge is 461 and the preview starts at 464, clear of it. It is centred on
    // the row: 150 - 222 / 2 = 39.
    QTest::newRow("right of the list, centred on the row")
        << QRect(100, 100, 362, 146) << 150 << screen << QRect() << QSize(422, 222) << QRect(464, 39, 422, 222);
    // The history list above a large panel in the middle of the screen: 517 of 582 left of it.
    QTest::newRow("narrowed to the room on the left")
        << QRect(519, 254, 522, 194) << 270 << screen << QRect(700, 450, 560, 313) << QSize(582, 322)
        << QRect(0, 109, 517, 322);
    // Row-centred on the right, the frame would reach the panel at y 448. It moves past the
    // panel's right edge (819) to x 822 and keeps y 430 - 111 = 319.
    QTest::newRow("past the panel, level with its row") << QRect(100, 300, 362, 146) << 430 << screen
                                                        << QRect(400, 448, 420, 246) << QSize(422, 222)
                                                        << QRect(822, 319, 422, 222);
    // The wider panel leaves no room past it. The preview stays at x 464 and slides up until its
    // bottom edge (224 + 222 - 1 = 445) is above the panel's top at 448.
    QTest::newRow("no room past the panel: slid up off it") << QRect(100, 300, 362, 146) << 430 << screen
                                                            << QRect(400, 448, 700, 246) << QSize(422, 222)
                                                            << QRect(464, 224, 422, 222);
    // 148 points on the left, 128 on the right: below the list, where the panel is, though
    // there is more room above it.
    QTest::newRow("no side has the minimum: over the panel")
        << QRect(150, 250, 522, 194) << 300 << small << QRect(150, 446, 560, 150) << QSize(582, 120)
        << QRect(119, 446, 582, 120);
    // The history list on a 1920x1080 screen, the panel below it sticking out on the right: only
    // on the left does every row's preview stand against the list, clear of the panel.
    const QRect wide(0, 0, 1920, 1080);
    const QRect historyAbovePanel(778, 195, 522, 342);
    const QRect panelBelowRight(959, 539, 560, 313);
    // The left edge is 778 - 2 - 582 = 194 for both rows. Only y follows the row: 207 - 161 = 46
    // and 520 - 161 = 359.
    QTest::newRow("first row: the side clear of the panel for every row")
        << historyAbovePanel << 207 << wide << panelBelowRight << QSize(582, 322) << QRect(194, 46, 582, 322);
    QTest::newRow("last row: the same side, against the list")
        << historyAbovePanel << 520 << wide << panelBelowRight << QSize(582, 322) << QRect(194, 359, 582, 322);
    // A large history list on a 1024x768 screen, the panel near the bottom: no side has the
    // least width and neither room above nor below holds the whole preview.
    const QRect screen1024(0, 0, 1024, 768);
    // The room is 281 left of the list and 219 right of it, both under 296, so the preview goes
    // below the list. That is the panel's side, starting at 455, and it is cut to 768 - 455 = 313
    // high.
    QTest::newRow("shortened to the room on the panel's side")
        << QRect(283, 111, 522, 342) << 440 << screen1024 << QRect(464, 455, 560, 313) << QSize(582, 322)
        << QRect(252, 455, 582, 313);
    // Only 105 is left below, which is under 120. So the preview goes above, ending clear of the
    // list at 298 high.
    QTest::newRow("panel's side under the least height: the other side, shortened")
        << QRect(283, 300, 522, 361) << 640 << screen1024 << QRect(464, 663, 560, 105) << QSize(582, 322)
        << QRect(252, 0, 582, 298);
    // The 98 above and 88 below are both under 120. The larger, 98, is used.
    QTest::newRow("no room holds the least height: the larger, shortened off the list")
        << QRect(283, 100, 522, 578) << 640 << screen1024 << QRect(464, 680, 560, 88) << QSize(582, 322)
        << QRect(252, 0, 582, 98);
    // An empty available rect gives the same frame as the first row, whole and on the right.
    QTest::newRow("no screen: on the right, whole")
        << QRect(100, 100, 362, 146) << 150 << QRect() << QRect() << QSize(422, 222) << QRect(464, 39, 422, 222);
}

void TestLists::previewFrame()
{
    QFETCH(QRect, list);
    QFETCH(int, rowCentreY);
    QFETCH(QRect, available);
    QFETCH(QRect, panel);
    QFETCH(QSize, size);
    QFETCH(QRect, expected);
    // The second aggregate holds the preview size and 20, 296 and 120, the same for every row. The
    // rows above show 296 as the least width for a side and 120 as the least height for a room
    // above or below.
    const QRect frame = tallowick::previewFrame({list, rowCentreY, available, panel}, {size, 20, 296, 120});
    QCOMPARE(frame, expected);
    // Whatever the expected frame, every row also checks that the preview never covers its list.
    QVERIFY(!frame.intersects(list));
}

void TestLists::centredScrollOffset_data()
{
    QTest::addColumn<qreal>("rowTop");
    QTest::addColumn<qreal>("contentHeight");
    QTest::addColumn<qreal>("expected");
    // Rows 24 high in a viewport 240 high.
    QTest::newRow("middle row") << 240.0 << 2400.0 << 132.0;
    QTest::newRow("first row") << 0.0 << 2400.0 << 0.0;
    QTest::newRow("last row") << 2376.0 << 2400.0 << 2160.0;
    QTest::newRow("content shorter than the viewport") << 48.0 << 100.0 << 0.0;
}

void TestLists::centredScrollOffset()
{
    QFETCH(qreal, rowTop);
    QFETCH(qreal, contentHeight);
    QFETCH(qreal, expected);
    QCOMPARE(tallowick::centredScrollOffset(rowTop, 24, 240, contentHeight), expected);
}

void TestLists::quickPasteFilter_data()
{
    QTest::addColumn<QString>("search");
    QTest::addColumn<QList<int>>("visible"); // original indices
    QList<int> first15;
    for (int i = 0; i < 15; ++i)
        first15 << i;
    // With no search only the first 15 of the 40 clips are shown. Any search looks through all 40.
    QTest::newRow("no search shows 15") << "" << first15;
    QTest::newRow("number and dot") << "27." << QList<int>{26};
    // Matching ignores case: "CLIP 3" finds clip 3 and clips 30 to 39.
    QTest::newRow("upper case") << "CLIP 3" << QList<int>{2, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38};
    QTest::newRow("space matches through the tooltip") << "clip 40" << QList<int>{39};
    QTest::newRow("visible space symbol matches the title") << "clip\u00B77" << QList<int>{6};
    QTest::newRow("nothing matches") << "zzz" << QList<int>{};
    // A leading space is kept in the search, so " clip 40" matches nothing.
    QTest::newRow("search space is not trimmed") << " clip 40" << QList<int>{};
}

void TestLists::quickPasteFilter()
{
    QFETCH(QString, search);
    QFETCH(QList<int>, visible);
    QList<ClipItem> items;
    for (int i = 1; i <= 40; ++i)
        items << textClip(QStringLiteral("clip %1").arg(i));
    ClipboardPopoverRows rows;
    rows.setItems(items);
    rows.applyFilter(search);
    QList<int> shown;
    for (qsizetype i = 0; i < rows.visibleCount(); ++i)
        shown << rows.visibleRow(i).originalIndex;
    QCOMPARE(shown, visible);
}

void TestLists::quickPasteRowsKeepTheirClips()
{
    // The rows are numbered from 1 with ". " before each title. A 4×3 image rounds to 0 KB in its
    // title, and its pixel size appears only in the tooltip. A file shows just its base name.
    const QList<ClipItem> items{textClip("one"), imageClip(pngBytes(4, 3)), fileClip("/a/b.txt")};
    ClipboardPopoverRows rows;
    rows.setItems(items);
    QCOMPARE(rows.visibleCount(), 3);
    QCOMPARE(rows.visibleRow(0).display, "1. one");
    QCOMPARE(rows.visibleRow(1).display, "2. Image (0 KB)");
    QCOMPARE(rows.visibleRow(1).toolTip, std::optional<QString>("Image 4\u00D73 px"));
    QCOMPARE(rows.visibleRow(2).display, "3. b.txt");
    QCOMPARE(rows.visibleRow(2).clip.id, items[2].id);
    // After filtering, visible row 0 holds the third clip itself, not a copy keyed by position.
    rows.applyFilter(QStringLiteral("b.txt"));
    QCOMPARE(rows.visibleCount(), 1);
    QCOMPARE(rows.visibleRow(0).clip, items[2]);
}

QTEST_GUILESS_MAIN(TestLists)
#include "tst_lists.moc"
