/*
 * Tests SavedPromptsVC, a numbered list of saved prompts, through a Fixture that shows it, focuses
 * its table and logs every index passed to onPick. The cases check the numbering, the first-row
 * selection, the fixed width and the height for a given prompt count. They also check that Return
 * or Enter picks the selected row and leaves the list open, that Escape closes it without a pick,
 * and that one click picks once and closes it. A click before the first event-loop turn is
 * ignored.
 */
#include "PanelTestMain.h"

#include "panel/PopoverTableView.h"
#include "panel/SavedPromptsVC.h"
#include "support/TestDeadline.h"

#include <QSignalSpy>

using namespace tallowick;

namespace {

struct Fixture {
    explicit Fixture(const QStringList &prompts)
        : list(prompts, 0, PromptPanelSizeStore::Metrics::normal)
    {
        // The pick callback is set before show, so no pick can be missed.
        list.onPick = [this](int index) { picks.append(index); };
        list.show();
        // Gives the table focus so key clicks reach it.
        list.focusList();
    }

    // Clicks count only from the turn after the list appeared.
    void settle() { QCoreApplication::processEvents(); }

    void click(int row)
    {
        PopoverTableView *table = list.table();
        // The click lands at the centre of the row's item, in viewport coordinates.
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualItemRect(table->item(row)).center());
    }

    SavedPromptsVC list;
    QList<int> picks;
};

} // namespace

class TestSavedPromptsVC : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void opensNumberedWithTheFirstSelected();
    void height_data();
    void height();
    void keys_data();
    void keys();
    void oneClickOnePick_data();
    void oneClickOnePick();
    void noPickBeforeTheListAppeared();
};

void TestSavedPromptsVC::opensNumberedWithTheFirstSelected()
{
    Fixture f({"alpha", "two\nlines", "gamma"});
    QVERIFY(QTest::qWaitForWindowActive(&f.list, test::testDeadlineMs()));
    PopoverTableView *table = f.list.table();
    QCOMPARE(table->count(), 3);
    QCOMPARE(table->item(0)->text(), "1. alpha");
    QCOMPARE(table->item(1)->text(), "2. two\nlines");
    QCOMPARE(table->selectedRow(), 0);
    QVERIFY(table->hasFocus());
}

void TestSavedPromptsVC::height_data()
{
    QTest::addColumn<int>("prompts");
    QTest::addColumn<int>("height");
    // With normal metrics the width stays 340: one prompt gives 120, eight give 192 and twelve
    // give 240.
    QTest::newRow("one") << 1 << 120;
    QTest::newRow("eight") << 8 << 192;
    QTest::newRow("twelve") << 12 << 240;
}

void TestSavedPromptsVC::height()
{
    QFETCH(int, prompts);
    QFETCH(int, height);
    SavedPromptsVC list(QStringList(prompts, QStringLiteral("p")), 0, PromptPanelSizeStore::Metrics::normal);
    QCOMPARE(list.size(), QSize(340, height));
}

void TestSavedPromptsVC::keys_data()
{
    QTest::addColumn<QList<int>>("keys");
    QTest::addColumn<QList<int>>("picks");
    QTest::addColumn<bool>("open");
    QTest::newRow("Return picks the first") << QList<int>{Qt::Key_Return} << QList<int>{0} << true;
    // Down moves the selection to row 1, so Return picks index 1.
    QTest::newRow("Down then Return") << QList<int>{Qt::Key_Down, Qt::Key_Return} << QList<int>{1} << true;
    QTest::newRow("Enter") << QList<int>{Qt::Key_Down, Qt::Key_Down, Qt::Key_Enter} << QList<int>{2} << true;
    QTest::newRow("arrows alone pick nothing") << QList<int>{Qt::Key_Down, Qt::Key_Down, Qt::Key_Up} << QList<int>{}
                                               << true;
    // Escape hides the list; Return and Enter pick while leaving it visible.
    QTest::newRow("Escape closes without a pick") << QList<int>{Qt::Key_Escape} << QList<int>{} << false;
}

void TestSavedPromptsVC::keys()
{
    QFETCH(QList<int>, keys);
    QFETCH(QList<int>, picks);
    QFETCH(bool, open);
    Fixture f({"a", "b", "c"});
    // The event loop runs once before the keys, so the list has appeared and the keys count.
    f.settle();
    for (int key : keys)
        QTest::keyClick(f.list.table(), Qt::Key(key));
    QCOMPARE(f.picks, picks);
    QCOMPARE(f.list.isVisible(), open);
}

void TestSavedPromptsVC::oneClickOnePick_data()
{
    QTest::addColumn<int>("row");
    QTest::newRow("the selected first row") << 0;
    QTest::newRow("another row") << 2;
}

void TestSavedPromptsVC::oneClickOnePick()
{
    QFETCH(int, row);
    Fixture f({"a", "b", "c"});
    f.settle();
    f.click(row);
    QCOMPARE(f.picks, QList<int>{row});
    // Unlike Return, a click also closes the list.
    QVERIFY(!f.list.isVisible());
}

void TestSavedPromptsVC::noPickBeforeTheListAppeared()
{
    Fixture f({"a", "b"});
    // No settle, so this click comes in the same turn the list appeared and must not pick.
    f.click(1);
    QCOMPARE(f.picks, QList<int>{});
}

TALLOWICK_WIDGET_TEST_MAIN(TestSavedPromptsVC)
#include "tst_savedpromptsvc.moc"
