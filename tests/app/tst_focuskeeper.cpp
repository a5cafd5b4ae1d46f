/*
 * Tests how FocusKeeper::recordFrontmost picks the window a paste will go to. On each call it
 * reads the frontmost app from the focus control. It keeps that app unless its window is one of
 * the program's own, and it records nothing when there is no frontmost window. previousApp is
 * checked after a sequence of openings driven through FakeFocusControl.
 */
#include "app/FocusKeeper.h"
#include "support/FakeFocusControl.h"

#include <QTest>

using namespace tallowick;

class TestFocusKeeper : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void recordsWhereThePasteGoes_data();
    void recordsWhereThePasteGoes();
};

void TestFocusKeeper::recordsWhereThePasteGoes_data()
{
    QTest::addColumn<QList<quint32>>("actives"); // the active window at each opening, 0: none
    QTest::addColumn<quint32>("expected");       // the recorded window after the last, 0: none

    // Window 7 is one of ours (the open panel).
    QTest::newRow("another program") << QList<quint32>{1} << 1u;
    // Each opening over another program replaces the record.
    QTest::newRow("a later program replaces it") << QList<quint32>{1, 2} << 2u;
    // Window 7 is our own, so opening over it keeps the program recorded before.
    QTest::newRow("hot key over the open panel keeps the program") << QList<quint32>{1, 7} << 1u;
    QTest::newRow("hot key held: repeated over the panel") << QList<quint32>{1, 7, 7} << 1u;
    // No active window clears the earlier record.
    QTest::newRow("no active window records none") << QList<quint32>{1, 0} << 0u;
    // Our own window with nothing recorded before leaves the record empty.
    QTest::newRow("our window first records nothing") << QList<quint32>{7} << 0u;
}

void TestFocusKeeper::recordsWhereThePasteGoes()
{
    QFETCH(QList<quint32>, actives);
    QFETCH(quint32, expected);

    test::FakeFocusControl focus;
    // Marks window 7 as the program's own.
    focus.ownWindows = {7};
    FocusKeeper keeper(focus);
    for (quint32 window : actives) {
        // A 0 in the row stands for no frontmost app; otherwise the handle is built from the
        // window number.
        focus.frontmost = window ? std::optional<AppHandle>(AppHandle{window, "App", 100 + window}) : std::nullopt;
        keeper.recordFrontmost();
    }
    // A 0 in the expected column means no app may be recorded.
    QCOMPARE(keeper.previousApp().has_value(), expected != 0);
    if (expected)
        QCOMPARE(keeper.previousApp()->window, expected);
}

QTEST_GUILESS_MAIN(TestFocusKeeper)
#include "tst_focuskeeper.moc"
