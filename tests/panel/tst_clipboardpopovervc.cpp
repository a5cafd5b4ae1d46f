/*
 * Tests ClipboardPopoverVC, a search field above a table of numbered clip rows that shows at most
 * 15. The Fixture records each onPick as the clip's index in the given list plus its id, and
 * counts onClose calls. Tests cover filtering, including a search of long clips on a worker
 * thread, and keys sent to the field or the list. Further tests cover clicks, focus, literal
 * tooltips, file rows that must not open their path, and image thumbnails, either decoded or
 * supplied through setKnownThumbnails.
 */
#include "PanelTestMain.h"
#include "PanelTestSupport.h"

#include "panel/ClipboardPopoverVC.h"
#include "panel/PopoverTableView.h"
#include "support/TestDeadline.h"

#include <QLineEdit>
#include <QTemporaryDir>

#include <sys/stat.h>

using namespace tallowick;
using namespace tallowick::test;

namespace {

QList<ClipItem> numberedClips(int count)
{
    QList<ClipItem> clips;
    // Numbering starts at 1, so the clip with text "clip i" sits at index i-1.
    for (int i = 1; i <= count; ++i)
        clips << textClip(QStringLiteral("clip %1").arg(i));
    return clips;
}

// index is the clip's place in the full list, not its row in the filtered table; id confirms it is
// that very clip.
struct Pick {
    int index;
    QUuid id;
    friend bool operator==(const Pick &, const Pick &) = default;
};

struct Fixture {
    explicit Fixture(const QList<ClipItem> &clips)
        : clips(clips)
    {
        list.setItems(clips);
        list.onPick = [this](int index, const ClipItem &clip) { picks.append({index, clip.id}); };
        list.onClose = [this] { ++closes; };
        list.show();
    }

    QStringList rowTexts() const
    {
        QStringList texts;
        for (int i = 0; i < list.table()->count(); ++i)
            texts << list.table()->item(i)->text();
        return texts;
    }

    QPoint rowCentre(int row) const { return list.table()->visualItemRect(list.table()->item(row)).center(); }

    QList<ClipItem> clips;
    ClipboardPopoverVC list;
    QList<Pick> picks;
    int closes = 0;
};

} // namespace

class TestClipboardPopoverVC : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void showsFifteenNumberedRows();
    void filterFindsALaterClip();
    void noMatchEmptiesAndRestores();
    void searchReadsTheWholeOfALongClip_data();
    void searchReadsTheWholeOfALongClip();
    void keys_data();
    void keys();
    void clickPicksOnce_data();
    void clickPicksOnce();
    void searchFieldFocusedWithItsTextSelected();
    void toolTipsShowOutsideTextLiterally();
    void fileRowsNeverOpenThePath();
    void imageRowShowsTheClipsPicture();
    void imageRowTakesAKnownThumbnail_data();
    void imageRowTakesAKnownThumbnail();
};

void TestClipboardPopoverVC::showsFifteenNumberedRows()
{
    Fixture f(numberedClips(40));
    QCOMPARE(f.list.table()->count(), 15);
    // Of 40 clips only 15 rows show, numbered 1 to 15, and the first row is selected.
    QCOMPARE(f.rowTexts().first(), "1. clip\u00B71");
    QCOMPARE(f.rowTexts().last(), "15. clip\u00B715");
    QCOMPARE(f.list.table()->selectedRow(), 0);
    QCOMPARE(f.list.search()->placeholderText(), "Search clips");
}

void TestClipboardPopoverVC::filterFindsALaterClip()
{
    Fixture f(numberedClips(40));
    // "27." matches the row number, so the search finds a clip past the first 15. Return picks
    // index 26 because numbering starts at 1.
    QTest::keyClicks(f.list.search(), "27.");
    QCOMPARE(f.rowTexts(), QStringList{"27. clip\u00B727"});
    QTest::keyClick(f.list.search(), Qt::Key_Return);
    QCOMPARE(f.picks, (QList<Pick>{{26, f.clips[26].id}}));
}

void TestClipboardPopoverVC::noMatchEmptiesAndRestores()
{
    Fixture f(numberedClips(20));
    // With no match the table is empty and nothing is selected, so Return picks nothing. Clearing
    // the field brings back 15 rows with row 0 selected.
    QTest::keyClicks(f.list.search(), "zzz");
    QCOMPARE(f.list.table()->count(), 0);
    QCOMPARE(f.list.table()->selectedRow(), -1);
    QTest::keyClick(f.list.search(), Qt::Key_Return);
    QCOMPARE(f.picks, QList<Pick>{});
    f.list.search()->clear();
    QCOMPARE(f.list.table()->count(), 15);
    QCOMPARE(f.list.table()->selectedRow(), 0);
}

void TestClipboardPopoverVC::searchReadsTheWholeOfALongClip_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("numbers");
    QTest::newRow("a word far past the title") << "NEEDLE" << QStringList{"3."};
    QTest::newRow("its white space as the title shows it") << "needle\u00B7here" << QStringList{"3."};
    QTest::newRow("among short clips, in order") << "clip" << QStringList{"1.", "2.", "3.", "4.", "5."};
    QTest::newRow("the last key decides") << "needlez" << QStringList{};
}

// A clip far longer than a row is searched in full, on a worker thread; its row joins the others
// in its place once the search is done.
void TestClipboardPopoverVC::searchReadsTheWholeOfALongClip()
{
    QFETCH(QString, query);
    QFETCH(QStringList, numbers);
    QList<ClipItem> clips = numberedClips(5);
    // Clip 3 is 100,000 x's followed by words, far beyond what a row shows. Per row of data:
    // "NEEDLE" matches regardless of case, "clip" matches all five in order, and "needlez" matches
    // none once its last key is typed. The shown rows together must stay under 10,000 characters.
    clips[2] = textClip(QString(100000, u'x') + QStringLiteral(" Needle here clip"));
    Fixture f(clips);
    QTest::keyClicks(f.list.search(), query);
    // Rows are read only once the worker search reports it is done.
    QTRY_VERIFY_WITH_TIMEOUT(!f.list.rows().searching(), test::testDeadlineMs());
    QStringList shown;
    for (const QString &text : f.rowTexts())
        shown << text.section(u' ', 0, 0);
    QCOMPARE(shown, numbers);
    QVERIFY(f.rowTexts().join(QString()).size() < 10000);
    QCOMPARE(f.list.table()->selectedRow(), numbers.isEmpty() ? -1 : 0);
}

void TestClipboardPopoverVC::keys_data()
{
    QTest::addColumn<bool>("inList"); // keys to the list, else to the search field
    QTest::addColumn<QList<int>>("keys");
    QTest::addColumn<int>("selected");
    QTest::addColumn<QList<int>>("picked");
    QTest::addColumn<int>("closes");
    // Twenty Downs run past the fifteenth row and stop at row 14. Keys typed in the field also
    // move the list's selection. Enter and Return pick the selected row, and Escape in the list
    // calls onClose once.
    const QList<int> twentyDowns(20, Qt::Key_Down);
    QTest::newRow("field: Up on the first row") << false << QList<int>{Qt::Key_Up} << 0 << QList<int>{} << 0;
    QTest::newRow("field: Down stops at the fifteenth") << false << twentyDowns << 14 << QList<int>{} << 0;
    QTest::newRow("field: Down, Enter") << false << QList<int>{Qt::Key_Down, Qt::Key_Enter} << 1 << QList<int>{1} << 0;
    QTest::newRow("list: Up on the first row") << true << QList<int>{Qt::Key_Up} << 0 << QList<int>{} << 0;
    QTest::newRow("list: Down stops at the fifteenth") << true << twentyDowns << 14 << QList<int>{} << 0;
    QTest::newRow("list: Down, Down, Return") << true << QList<int>{Qt::Key_Down, Qt::Key_Down, Qt::Key_Return} << 2
                                              << QList<int>{2} << 0;
    QTest::newRow("list: Escape asks to close") << true << QList<int>{Qt::Key_Escape} << 0 << QList<int>{} << 1;
}

void TestClipboardPopoverVC::keys()
{
    QFETCH(bool, inList);
    QFETCH(QList<int>, keys);
    QFETCH(int, selected);
    QFETCH(QList<int>, picked);
    QFETCH(int, closes);
    Fixture f(numberedClips(40));
    QWidget *target = inList ? static_cast<QWidget *>(f.list.table()) : f.list.search();
    for (int key : keys)
        QTest::keyClick(target, Qt::Key(key));
    QCOMPARE(f.list.table()->selectedRow(), selected);
    QList<int> pickedIndices;
    for (const Pick &pick : f.picks)
        pickedIndices << pick.index;
    QCOMPARE(pickedIndices, picked);
    QCOMPARE(f.closes, closes);
}

void TestClipboardPopoverVC::clickPicksOnce_data()
{
    QTest::addColumn<bool>("doubleClick");
    QTest::newRow("single click") << false;
    QTest::newRow("double click") << true;
}

void TestClipboardPopoverVC::clickPicksOnce()
{
    QFETCH(bool, doubleClick);
    Fixture f(numberedClips(10));
    QWidget *viewport = f.list.table()->viewport();
    // A double click after the first click still yields one pick, index 3, and leaves row 3
    // selected.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, f.rowCentre(3));
    if (doubleClick)
        QTest::mouseDClick(viewport, Qt::LeftButton, {}, f.rowCentre(3));
    QCOMPARE(f.picks, (QList<Pick>{{3, f.clips[3].id}}));
    QCOMPARE(f.list.table()->selectedRow(), 3);
}

void TestClipboardPopoverVC::searchFieldFocusedWithItsTextSelected()
{
    ClipboardPopoverVC list;
    // The text is set before the items; once shown, the field has focus with that old text
    // selected, so typing replaces it.
    list.search()->setText("old search");
    list.setItems(numberedClips(3));
    list.show();
    QVERIFY(QTest::qWaitForWindowActive(&list, test::testDeadlineMs()));
    QVERIFY(list.search()->hasFocus());
    QCOMPARE(list.search()->selectedText(), "old search");
}

void TestClipboardPopoverVC::toolTipsShowOutsideTextLiterally()
{
    Fixture f({textClip("<b>bold</b> & <img src=x>")});
    const QString tip = f.list.table()->item(0)->toolTip();
    QVERIFY2(!tip.contains("<b>") && !tip.contains("<img"), qPrintable(tip));
    // The tooltip is rich text, so the clip's markup must appear escaped as entities and show
    // literally.
    QVERIFY(tip.contains("&lt;b&gt;bold&lt;/b&gt; &amp; &lt;img src=x&gt;"));
}

void TestClipboardPopoverVC::fileRowsNeverOpenThePath()
{
    // Opening a FIFO blocks until a writer comes: a row that read the file would hang here.
    QTemporaryDir dir;
    const QString path = dir.filePath("notes.txt");
    // A FIFO stands at the file's path; mkfifo returns 0 on success.
    QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    Fixture f({fileClip(path), fileClip(std::nullopt)});
    // A file row shows the file name, or "File" when there is no path. Both rows get an icon, and
    // the tooltip holds the full path.
    QCOMPARE(f.rowTexts(), (QStringList{"1. notes.txt", "2. File"}));
    QVERIFY(!f.list.table()->item(0)->icon().isNull());
    QVERIFY(!f.list.table()->item(1)->icon().isNull());
    QVERIFY(f.list.table()->item(0)->toolTip().contains(path));
}

void TestClipboardPopoverVC::imageRowShowsTheClipsPicture()
{
    QImage image(1920, 1080, QImage::Format_RGB32);
    image.fill(QColor(250, 0, 0));
    Fixture f({imageClip(pngData(image).value())});
    // The row gives the PNG's size in whole kilobytes, by integer division by 1024.
    QCOMPARE(f.rowTexts().first(), "1. Image (" + QString::number(pngData(image)->size() / 1024) + " KB)");
    QVERIFY(f.list.table()->item(0)->toolTip().contains("Image 1920\u00D71080 px"));
    const auto centre = [&f] {
        // Samples pixel (7,3) of the 14×14 icon, a point inside the picture; QTRY waits, since the
        // picture is decoded after the row appears.
        return f.list.table()->item(0)->icon().pixmap(QSize(14, 14)).toImage().pixelColor(7, 3);
    };
    QTRY_COMPARE(centre(), QColor(250, 0, 0));
}

// A picture decoded elsewhere shows at once, in place of the clip's own; only a clip without one
// is decoded.
void TestClipboardPopoverVC::imageRowTakesAKnownThumbnail_data()
{
    QTest::addColumn<QColor>("known");
    QTest::addColumn<QColor>("shown");
    QTest::newRow("known") << QColor(0, 200, 0) << QColor(0, 200, 0);
    QTest::newRow("not known") << QColor() << QColor(250, 0, 0);
}

void TestClipboardPopoverVC::imageRowTakesAKnownThumbnail()
{
    QFETCH(QColor, known);
    QFETCH(QColor, shown);
    QImage image(1920, 1080, QImage::Format_RGB32);
    image.fill(QColor(250, 0, 0));
    const ClipItem clip = imageClip(pngData(image).value());
    QList<QUuid> asked;
    ClipboardPopoverVC list;
    // Called with each clip; an invalid colour stands for no known picture and returns a null
    // icon, which leaves the clip to be decoded.
    list.setKnownThumbnails([&](const ClipItem &askedFor) {
        asked.append(askedFor.id);
        if (!known.isValid())
            return QIcon();
        QPixmap picture(24, 24);
        picture.fill(known);
        return QIcon(picture);
    });
    list.setItems({clip});
    QCOMPARE(asked, QList<QUuid>{clip.id});
    const auto centre = [&list] {
        return list.table()->item(0)->icon().pixmap(QSize(14, 14)).toImage().pixelColor(7, 3);
    };
    // A supplied picture is compared without waiting. The decoded one is awaited with QTRY until
    // it reaches the icon.
    if (known.isValid())
        QCOMPARE(centre(), shown);
    else
        QTRY_COMPARE(centre(), shown);
}

TALLOWICK_WIDGET_TEST_MAIN(TestClipboardPopoverVC)
#include "tst_clipboardpopovervc.moc"
