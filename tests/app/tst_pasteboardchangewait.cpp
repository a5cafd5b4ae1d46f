#include "app/PasteboardChangeWait.h"
#include "request/RichTextPaste.h"
#include "support/MemoryPasteboard.h"
#include "support/TestDeadline.h"

#include <QElapsedTimer>
#include <QTest>

using namespace tallowick;
using namespace tallowick::test;

class TestPasteboardChangeWait : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void waitEndsOnceTheChangeCountMoves();
    void waitEndsAtTheDeadlineWhenNothingChanges();
    void waitNoticesAChangeWhilePolling();
    void waitEndsWithItsContext();
};

void TestPasteboardChangeWait::waitEndsOnceTheChangeCountMoves()
{
    MemoryPasteboard pasteboard;
    const qint64 before = pasteboard.changeCount();
    pasteboard.writeItems({pasteItemForText(QStringLiteral("answer"))});
    QObject context;
    int runs = 0;
    // A deadline the test never reaches: the change alone ends the wait.
    runAfterPasteboardChange(pasteboard, before, 2 * testDeadlineMs(), &context, [&runs] { ++runs; });
    QCOMPARE(runs, 0);
    QTRY_COMPARE(runs, 1);
    QTest::qWait(100);
    QCOMPARE(runs, 1);
}

void TestPasteboardChangeWait::waitEndsAtTheDeadlineWhenNothingChanges()
{
    MemoryPasteboard pasteboard;
    QObject context;
    int runs = 0;
    QElapsedTimer clock;
    clock.start();
    qint64 elapsed = -1;
    runAfterPasteboardChange(pasteboard, pasteboard.changeCount(), 150, &context, [&] {
        ++runs;
        elapsed = clock.elapsed();
    });
    QTRY_COMPARE(runs, 1);
    QVERIFY2(elapsed >= 100, qPrintable(QString::number(elapsed)));
    QTest::qWait(100);
    QCOMPARE(runs, 1);
}

void TestPasteboardChangeWait::waitNoticesAChangeWhilePolling()
{
    MemoryPasteboard pasteboard;
    QObject context;
    int runs = 0;
    qint64 countAtCompletion = -1;
    runAfterPasteboardChange(pasteboard, pasteboard.changeCount(), 2 * testDeadlineMs(), &context, [&] {
        ++runs;
        countAtCompletion = pasteboard.changeCount();
    });
    QTest::qWait(50);
    QCOMPARE(runs, 0);
    pasteboard.clear();
    QTRY_COMPARE(runs, 1);
    QCOMPARE(countAtCompletion, pasteboard.changeCount());
}

// The change comes only after the context is gone, so no delay of the loop can let the wait end
// before. A second wait, begun after it, ends at its own deadline: by then the first one's next
// poll, due within 8 ms, has come, and its completion would have run first.
void TestPasteboardChangeWait::waitEndsWithItsContext()
{
    MemoryPasteboard pasteboard;
    auto context = std::make_unique<QObject>();
    int runs = 0;
    runAfterPasteboardChange(pasteboard, pasteboard.changeCount(), 2 * testDeadlineMs(), context.get(),
                             [&runs] { ++runs; });
    QTest::qWait(20); // polling
    context.reset();
    pasteboard.clear();

    QObject witnessContext;
    bool witnessed = false;
    runAfterPasteboardChange(pasteboard, pasteboard.changeCount(), 50, &witnessContext, [&] { witnessed = true; });
    QTRY_VERIFY(witnessed);
    QCOMPARE(runs, 0);
}

QTEST_MAIN(TestPasteboardChangeWait)
#include "tst_pasteboardchangewait.moc"
