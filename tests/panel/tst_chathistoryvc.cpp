/*
 * Drives ChatHistoryVC the way the prompt panel hosts it, inside a transient Popover below a
 * point, with an in-memory pasteboard. The Fixture wires each callback to a counter or list (close
 * requests, reports of selected texts, inserted texts), and the tests read back what the view told
 * its owner. Keys go to the view's table. Tests cover size by turn count, the opening cursor and
 * preview, cursor keys, toggling the selection, keeping the selection on reopening, inserting, the
 * timed "Copied" label, hover and the ways of closing.
 */
#include "PanelTestMain.h"
#include "PanelTestSupport.h"

#include "panel/ChatHistoryVC.h"
#include "panel/Popover.h"
#include "panel/PopoverTableView.h"
#include "support/MemoryPasteboard.h"
#include "support/OwnTime.h"
#include "support/TestDeadline.h"
#include "platform/PasteboardTypes.h"

#include <QElapsedTimer>
#include <QPushButton>
#include <QScrollBar>

using namespace tallowick;
using namespace tallowick::test;
using Metrics = PromptPanelSizeStore::Metrics;
using W = ChatTurn::Who;

namespace {

// Even turns are the user's and odd ones the assistant's, with text "turn i\ntext" at time 1000+i.
// For example, turns(3) gives user turns 0 and 2 and assistant turn 1.
QList<ChatTurn> turns(int count)
{
    QList<ChatTurn> list;
    for (int i = 0; i < count; ++i)
        list << turnOf(i % 2 ? W::assistant : W::user, QStringLiteral("turn %1\ntext").arg(i), 1000.0 + i);
    return list;
}

// The history as the panel hosts it: in a transient popover below a point of the screen.
struct Fixture {
    // pasteboard is declared before list, so it is already built when the initializer hands it to
    // the new view.
    explicit Fixture(const QList<ChatTurn> &items, const QList<ChatTurn> &preselected = {})
        : list(new ChatHistoryVC(Metrics::normal, pasteboard))
    {
        list->setItems(items);
        list->setHostPopover(&host);
        // The selection kept from the last opening, set before the host shows the list.
        list->preselected = preselected;
        list->onClose = [this] { ++closes; };
        list->onSelectionChanged = [this](const QList<ChatTurn> &selected) { reports.append(texts(selected)); };
        list->onInsert = [this](const QString &text) { inserts.append(text); };
        host.setBehavior(Popover::Behavior::transient);
        host.setContentWidget(list);
        // setItems has already sized the list, so the popover takes that size.
        host.setContentSize(list->size());
        host.showRelativeTo(QRect(100, 100, 2, 2), Popover::Edge::bottom);
        QCoreApplication::processEvents();
    }

    static QStringList texts(const QList<ChatTurn> &selected)
    {
        QStringList result;
        for (const ChatTurn &turn : selected)
            result << turn.text;
        return result;
    }

    PopoverTableView *table() const { return list->table(); }
    QPoint rowCentre(int row) const { return table()->visualItemRect(table()->item(row)).center(); }
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = {}) { QTest::keyClick(table(), key, modifiers); }
    // Sorted so comparisons don't depend on the order in which the selection model lists the rows.
    QList<int> selectedRows() const
    {
        QList<int> rows;
        for (const QModelIndex &index : table()->selectionModel()->selectedRows())
            rows << index.row();
        std::sort(rows.begin(), rows.end());
        return rows;
    }

    test::MemoryPasteboard pasteboard;
    Popover host;
    ChatHistoryVC *list;
    int closes = 0;
    QList<QStringList> reports;
    QStringList inserts;
};

} // namespace

class TestChatHistoryVC : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void size_data();
    void size();
    void opensOnTheNewestTurnCentred();
    void cursorKeys();
    void spaceAndClickToggleTheSelection();
    void reopeningKeepsTheSelection();
    void returnInserts();
    void returnWithoutCursorInsertsTheFirstTurn();
    void copyShowsCopiedForOneSecond();
    void insertButton();
    void hoverMovesTheCursorOnly();
    void closing_data();
    void closing();
};

void TestChatHistoryVC::size_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QSize>("size");
    // Width stays 360 while height grows with the turn count, up to 240 for many turns.
    QTest::newRow("3 turns") << 3 << QSize(360, 120);
    QTest::newRow("7 turns") << 7 << QSize(360, 168);
    QTest::newRow("100 turns") << 100 << QSize(360, 240);
}

void TestChatHistoryVC::size()
{
    QFETCH(int, count);
    QFETCH(QSize, size);
    test::MemoryPasteboard pasteboard;
    ChatHistoryVC list(Metrics::normal, pasteboard);
    list.setItems(turns(count));
    QCOMPARE(list.size(), size);
}

void TestChatHistoryVC::opensOnTheNewestTurnCentred()
{
    Fixture f(turns(100));
    // Opens on the newest turn, the last of 100 rows, with its preview shown, the row scrolled
    // into view and nothing selected.
    QCOMPARE(f.list->cursorRow(), 99);
    // Each row prefixes the speaker and shows the turn on one line, with the space and line break
    // drawn as visible marks.
    QCOMPARE(f.table()->item(0)->text(), "You: turn\u00B70\u23CEtext");
    QCOMPARE(f.table()->item(1)->text(), "Assistant: turn\u00B71\u23CEtext");
    QTRY_VERIFY(f.list->preview().isShown());
    QCOMPARE(f.list->currentPreviewText(), "turn 99\ntext");
    QVERIFY(f.table()->visualItemRect(f.table()->item(99)).intersects(f.table()->viewport()->rect()));
    QVERIFY(f.selectedRows().isEmpty());
}

void TestChatHistoryVC::cursorKeys()
{
    Fixture f(turns(3));
    // Starting on row 2 of three: Up goes to 1, two more Ups stop at 0, and Down returns to 1.
    // Moving the cursor neither selects nor inserts.
    f.key(Qt::Key_Up);
    QCOMPARE(f.list->cursorRow(), 1);
    QCOMPARE(f.list->currentPreviewText(), "turn 1\ntext");
    f.key(Qt::Key_Up);
    f.key(Qt::Key_Up);
    QCOMPARE(f.list->cursorRow(), 0);
    f.key(Qt::Key_Down);
    QCOMPARE(f.list->cursorRow(), 1);
    QVERIFY(f.selectedRows().isEmpty());
    QVERIFY(f.inserts.isEmpty());
}

void TestChatHistoryVC::spaceAndClickToggleTheSelection()
{
    Fixture f(turns(3));
    // Space toggles the cursor row's selection. A click toggles the clicked row and moves the
    // cursor there. Each change reports the selected turns' texts in row order, and the popover
    // stays open.
    f.key(Qt::Key_Space);
    QCOMPARE(f.selectedRows(), QList<int>{2});
    QCOMPARE(f.reports.last(), QStringList{"turn 2\ntext"});
    QTest::mouseClick(f.table()->viewport(), Qt::LeftButton, {}, f.rowCentre(0));
    QCOMPARE(f.selectedRows(), (QList<int>{0, 2}));
    QCOMPARE(f.list->cursorRow(), 0);
    QCOMPARE(f.reports.last(), (QStringList{"turn 0\ntext", "turn 2\ntext"}));
    f.key(Qt::Key_Space);
    QCOMPARE(f.selectedRows(), QList<int>{2});
    QCOMPARE(f.reports.last(), QStringList{"turn 2\ntext"});
    QVERIFY(f.host.isShown());
}

void TestChatHistoryVC::reopeningKeepsTheSelection()
{
    const QList<ChatTurn> items = turns(5);
    // sameSecond differs only by half a second in time, and changed only in its text. Only turns 0
    // and 1 come back selected, so a turn still matches after half a second's change in time but
    // not after a change in text.
    ChatTurn changed = items[3];
    changed.text += "!";
    ChatTurn sameSecond = items[1];
    sameSecond.at += 0.5;
    Fixture f(items, {items[0], sameSecond, changed});
    QCOMPARE(f.selectedRows(), (QList<int>{0, 1}));
}

void TestChatHistoryVC::returnInserts()
{
    Fixture f(turns(3));
    // Return inserts the cursor row's text and leaves the popover open; with no turns it inserts
    // nothing.
    f.key(Qt::Key_Up);
    f.key(Qt::Key_Return);
    QCOMPARE(f.inserts, QStringList{"turn 1\ntext"});
    QVERIFY(f.host.isShown());

    Fixture empty({});
    empty.key(Qt::Key_Return);
    QVERIFY(empty.inserts.isEmpty());
}

void TestChatHistoryVC::returnWithoutCursorInsertsTheFirstTurn()
{
    test::MemoryPasteboard pasteboard;
    ChatHistoryVC list(Metrics::normal, pasteboard);
    list.setItems(turns(3));
    QStringList inserts;
    list.onInsert = [&inserts](const QString &text) { inserts << text; };
    // The list was never hosted or shown, so it has no cursor, and Return falls back to row 0.
    QTest::keyClick(list.table(), Qt::Key_Return);
    QCOMPARE(inserts, QStringList{"turn 0\ntext"});
}

void TestChatHistoryVC::copyShowsCopiedForOneSecond()
{
    Fixture f(turns(3));
    f.key(Qt::Key_Up);
    QTRY_VERIFY(f.list->copyButton());
    // The button's text names its shortcut.
    QCOMPARE(f.list->copyButton()->text(), "Copy Ctrl+C");
    f.key(Qt::Key_C, Qt::ControlModifier);
    // Ctrl+C puts the cursor turn's text on the pasteboard as plain text.
    const auto item = f.pasteboard.firstItem();
    QVERIFY(item);
    QCOMPARE(item->data(QString(uti::plainText)), QByteArray("turn 1\ntext"));
    QCOMPARE(f.list->copyButton()->text(), "Copied");
    // "Copied" is still there after 0.7 s on the wall clock, which a loaded machine only
    // lengthens, and gone within 2.7 s of the program's own time.
    QElapsedTimer wall;
    wall.start();
    test::OwnClock own;
    own.start();
    qint64 lastSeenMs = 0;
    // Polls every 10 ms until the label reverts or the deadline passes; lastSeenMs is the last
    // wall time at which it still read "Copied".
    while (f.list->copyButton()->text() == "Copied" && wall.elapsed() < test::testDeadlineMs()) {
        lastSeenMs = wall.elapsed();
        QTest::qWait(10);
    }
    QCOMPARE(f.list->copyButton()->text(), "Copy Ctrl+C");
    QVERIFY2(lastSeenMs >= 700, QByteArray::number(lastSeenMs));
    QVERIFY2(own.elapsedMs() < 2700, QByteArray::number(own.elapsedMs()));
}

void TestChatHistoryVC::insertButton()
{
    Fixture f(turns(2));
    // The insert button appears later, so it is awaited. Clicking it inserts the cursor row, which
    // is turn 1, the newer of two.
    QTRY_VERIFY(f.list->insertButton());
    QTest::mouseClick(f.list->insertButton(), Qt::LeftButton);
    QCOMPARE(f.inserts, QStringList{"turn 1\ntext"});
}

void TestChatHistoryVC::hoverMovesTheCursorOnly()
{
    Fixture f(turns(4));
    // Hovering moves the cursor and preview but, unlike a click, selects nothing.
    QTest::mouseMove(f.table()->viewport(), f.rowCentre(1));
    QTRY_COMPARE(f.list->cursorRow(), 1);
    QCOMPARE(f.list->currentPreviewText(), "turn 1\ntext");
    QVERIFY(f.selectedRows().isEmpty());
}

void TestChatHistoryVC::closing_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("closes");
    QTest::addColumn<bool>("open");
    // closes counts onClose calls, and open says whether the popover is still shown. Escape asks
    // the owner and leaves the popover up; a click inside only changes the selection; a click
    // outside closes the transient popover and reports it.
    QTest::newRow("Escape") << "escape" << 1 << true;
    QTest::newRow("click inside") << "inside" << 0 << true;
    QTest::newRow("click outside") << "outside" << 1 << false;
}

void TestChatHistoryVC::closing()
{
    QFETCH(QString, how);
    QFETCH(int, closes);
    QFETCH(bool, open);
    Fixture f(turns(3));
    QTRY_VERIFY(f.list->preview().isShown());
    // A separate window, away from the popover near (100,100), so the click falls outside it.
    QWidget elsewhere;
    elsewhere.setGeometry(600, 400, 100, 100);
    elsewhere.show();
    if (how == "escape")
        f.key(Qt::Key_Escape);
    else if (how == "inside")
        QTest::mouseClick(f.table()->viewport(), Qt::LeftButton, {}, f.rowCentre(0));
    else
        QTest::mouseClick(&elsewhere, Qt::LeftButton, {}, QPoint(50, 50));
    QCOMPARE(f.closes, closes);
    QCOMPARE(f.host.isShown(), open); // Escape leaves the closing to the owner
    // The preview stays only after a click inside; Escape and an outside click both hide it.
    QCOMPARE(f.list->preview().isShown(), how == "inside");
}

TALLOWICK_WIDGET_TEST_MAIN(TestChatHistoryVC)
#include "tst_chathistoryvc.moc"
