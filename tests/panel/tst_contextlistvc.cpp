/*
 * Checks the context list as the panel hosts it: a list of clips whose selected row is previewed
 * in a second popover beside it, with picks reported through onPick. Most tests build a Fixture,
 * which shows the list below a point and records each picked row. They then drive it with keys,
 * hover or clicks and check the selected row, the recorded picks and whether the host and preview
 * are shown. The height test builds a bare list, whose size is read right after construction.
 */
#include "PanelTestMain.h"
#include "PanelTestSupport.h"

#include "panel/ContextListVC.h"
#include "panel/DisplayText.h"
#include "panel/Popover.h"
#include "panel/PopoverTableView.h"
#include "support/TestDeadline.h"

#include <QScreen>

using namespace tallowick;
using namespace tallowick::test;
using Metrics = PromptPanelSizeStore::Metrics;

namespace {

// Each clip has two lines, so a row title shows the line-break marker while the preview shows the
// raw text with a real line feed; a count of 0 gives the empty list.
QList<ClipItem> textClips(int count)
{
    QList<ClipItem> clips;
    for (int i = 0; i < count; ++i)
        clips << textClip(QStringLiteral("clip %1\nsecond line").arg(i));
    return clips;
}

// Handed to the list as its row-title function; numbering is one-based, so row 2 of textClips
// reads "3. clip·2⏎second·line".
QString rowTitle(const ClipItem &clip, int row)
{
    return numberedTitle(row, quickPasteRowTitle(clip));
}

// The list as the panel hosts it: in a semi-transient popover below a point of the screen.
struct Fixture {
    // The onPick lambda captures this, so picks are recorded here only while the Fixture stays
    // where it was built.
    Fixture(const QList<ClipItem> &clips, int selectedIndex, QPoint at = {100, 100})
        : list(new ContextListVC(clips, selectedIndex, rowTitle, Metrics::normal))
    {
        list->hostPopover = &host;
        list->onPick = [this](int row) { picks.append(row); };
        host.setBehavior(Popover::Behavior::semitransient);
        host.setContentWidget(list);
        host.setContentSize(list->size());
        // Anchored to a 2×2 rect at the given point and opening below it; the placement test moves
        // that point near either screen edge.
        host.showRelativeTo(QRect(at, QSize(2, 2)), Popover::Edge::bottom);
        QCoreApplication::processEvents(); // the turn after which mouse picks count
    }

    PopoverTableView *table() const { return list->table(); }
    QPoint rowCentre(int row) const { return table()->visualItemRect(table()->item(row)).center(); }
    void key(Qt::Key key) { QTest::keyClick(table(), key); }

    Popover host;
    ContextListVC *list;
    // Rows handed to onPick, in call order, so a click reported twice would show up as a repeated
    // entry.
    QList<int> picks;
};

} // namespace

class TestContextListVC : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void height_data();
    void height();
    void opensOnTheChipsClipWithItsPreview();
    void keys_data();
    void keys();
    void hoverPreviewsWithoutPicking();
    void clickPicksOnce();
    void emptyList();
    void previewOpensOnTheSideWithRoom_data();
    void previewOpensOnTheSideWithRoom();
};

// Width depends only on the metrics, and height grows with the clip count up to a limit: normal
// metrics go from 120 for 3 clips to 168 for 7, or 12 per extra row, yet 20 clips give 240 rather
// than the 324 that rate would reach.
void TestContextListVC::height_data()
{
    QTest::addColumn<bool>("large");
    QTest::addColumn<int>("clips");
    QTest::addColumn<QSize>("size");
    QTest::newRow("normal, 3") << false << 3 << QSize(320, 120);
    QTest::newRow("normal, 7") << false << 7 << QSize(320, 168);
    QTest::newRow("normal, 20") << false << 20 << QSize(320, 240);
    QTest::newRow("large, 3") << true << 3 << QSize(460, 128);
    QTest::newRow("large, 20") << true << 20 << QSize(460, 320);
}

void TestContextListVC::height()
{
    QFETCH(bool, large);
    QFETCH(int, clips);
    QFETCH(QSize, size);
    ContextListVC list(textClips(clips), 0, rowTitle, large ? Metrics::large : Metrics::normal);
    QCOMPARE(list.size(), size);
}

// The row at the selected index starts selected, and its preview opens once the event loop runs.
// Return picks that row and closes both popovers.
void TestContextListVC::opensOnTheChipsClipWithItsPreview()
{
    const QList<ClipItem> clips = textClips(5);
    Fixture f(clips, 2);
    QCOMPARE(f.table()->selectedRow(), 2);
    QCOMPARE(f.table()->item(2)->text(), "3. clip\u00B72\u23CEsecond\u00B7line");
    QTRY_VERIFY(f.list->preview().isShown());
    QCOMPARE(f.list->currentPreviewText(), "clip 2\nsecond line");
    QVERIFY(f.picks.isEmpty());
    f.key(Qt::Key_Return);
    QCOMPARE(f.picks, QList<int>{2});
    QVERIFY(!f.host.isShown());
    QVERIFY(!f.list->preview().isShown());
}

// Arrow keys stop at the first and last rows instead of wrapping. In these rows only Return and
// Escape close the host, and only Return records a pick, of the row selected at that moment.
void TestContextListVC::keys_data()
{
    QTest::addColumn<int>("selectedIndex");
    QTest::addColumn<QList<int>>("keys");
    QTest::addColumn<int>("selected");
    QTest::addColumn<QList<int>>("picks");
    QTest::addColumn<bool>("open");
    QTest::newRow("Up on row 0") << 0 << QList<int>{Qt::Key_Up} << 0 << QList<int>{} << true;
    QTest::newRow("Down on the last row") << 4 << QList<int>{Qt::Key_Down} << 4 << QList<int>{} << true;
    QTest::newRow("Down, Down, Up") << 0 << QList<int>{Qt::Key_Down, Qt::Key_Down, Qt::Key_Up} << 1 << QList<int>{}
                                    << true;
    QTest::newRow("Down, Return") << 1 << QList<int>{Qt::Key_Down, Qt::Key_Return} << 2 << QList<int>{2} << false;
    QTest::newRow("Escape") << 1 << QList<int>{Qt::Key_Escape} << 1 << QList<int>{} << false;
}

void TestContextListVC::keys()
{
    QFETCH(int, selectedIndex);
    QFETCH(QList<int>, keys);
    QFETCH(int, selected);
    QFETCH(QList<int>, picks);
    QFETCH(bool, open);
    const QList<ClipItem> clips = textClips(5);
    Fixture f(clips, selectedIndex);
    // The keys column holds plain ints, so each is cast back to Qt::Key.
    for (int key : keys)
        f.key(Qt::Key(key));
    QCOMPARE(f.table()->selectedRow(), selected);
    QCOMPARE(f.picks, picks);
    QCOMPARE(f.host.isShown(), open);
    if (open)
        QCOMPARE(f.list->currentPreviewText(), clips[selected].content.value());
}

void TestContextListVC::hoverPreviewsWithoutPicking()
{
    const QList<ClipItem> clips = textClips(5);
    Fixture f(clips, 0);
    // A move with no button: selection and preview follow the pointer, while nothing is picked and
    // the host stays open.
    QTest::mouseMove(f.table()->viewport(), f.rowCentre(3));
    QTRY_COMPARE(f.table()->selectedRow(), 3);
    QCOMPARE(f.list->currentPreviewText(), clips[3].content.value());
    QVERIFY(f.list->preview().isShown());
    QVERIFY(f.picks.isEmpty());
    QVERIFY(f.host.isShown());
}

void TestContextListVC::clickPicksOnce()
{
    Fixture f(textClips(5), 0);
    QTest::mouseClick(f.table()->viewport(), Qt::LeftButton, {}, f.rowCentre(3));
    QCOMPARE(f.picks, QList<int>{3});
    QVERIFY(!f.host.isShown());
}

void TestContextListVC::emptyList()
{
    // With no clips, the arrows and Return do nothing at all, not even close the host; Escape
    // still does.
    Fixture f({}, 0);
    for (Qt::Key key : {Qt::Key_Down, Qt::Key_Up, Qt::Key_Return})
        f.key(key);
    QVERIFY(f.picks.isEmpty());
    QVERIFY(f.host.isShown());
    f.key(Qt::Key_Escape);
    QVERIFY(!f.host.isShown());
}

void TestContextListVC::previewOpensOnTheSideWithRoom_data()
{
    // Anchor points 170 pixels in from the left and right edges of the primary screen's available
    // area; the preview is expected on the side with room.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    QTest::addColumn<QPoint>("at");
    QTest::addColumn<bool>("right");
    QTest::newRow("left edge") << QPoint(screen.left() + 170, 100) << true;
    QTest::newRow("right edge") << QPoint(screen.right() - 170, 100) << false;
}

void TestContextListVC::previewOpensOnTheSideWithRoom()
{
    QFETCH(QPoint, at);
    QFETCH(bool, right);
    Fixture f(textClips(3), 0, at);
    QTRY_VERIFY(f.list->preview().isShown());
    // The list's rectangle in global coordinates, the same space as the preview popover's
    // geometry; the failure messages print the two edges compared.
    const QRect list(f.table()->mapToGlobal(QPoint(0, 0)), f.table()->size());
    const QRect preview = f.list->preview().popover()->geometry();
    if (right)
        QVERIFY2(preview.left() >= list.right(), qPrintable(QStringLiteral("%1 %2").arg(preview.left()).arg(list.right())));
    else
        QVERIFY2(preview.right() <= list.left(), qPrintable(QStringLiteral("%1 %2").arg(preview.right()).arg(list.left())));
}

TALLOWICK_WIDGET_TEST_MAIN(TestContextListVC)
#include "tst_contextlistvc.moc"
