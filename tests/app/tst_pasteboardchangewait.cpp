#include "app/PasteboardChangeWait.h"
#include "request/RichTextPaste.h"
#include "support/MemoryPasteboard.h"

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
    QElapsedTimer clock;
    clock.start();
    runAfterPasteboardChange(pasteboard, before, 5000, &context, [&runs] { ++runs; });
    QCOMPARE(runs, 0);
    QTRY_COMPARE_WITH_TIMEOUT(runs, 1, 4000);
    QVERIFY(clock.elapsed() < 4000);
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
    QTRY_COMPARE_WITH_TIMEOUT(runs, 1, 5000);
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
    runAfterPasteboardChange(pasteboard, pasteboard.changeCount(), 60000, &context, [&] {
        ++runs;
        countAtCompletion = pasteboard.changeCount();
    });
    QTest::qWait(50);
    QCOMPARE(runs, 0);
    pasteboard.clear();
    QTRY_COMPARE_WITH_TIMEOUT(runs, 1, 30000);
    QCOMPARE(countAtCompletion, pasteboard.changeCount());
}

void TestPasteboardChangeWait::waitEndsWithItsContext()
{
    MemoryPasteboard pasteboard;
    auto context = std::make_unique<QObject>();
    int runs = 0;
    runAfterPasteboardChange(pasteboard, pasteboard.changeCount(), 50, context.get(), [&runs] { ++runs; });
    QTest::qWait(20);
    context.reset();
    QTest::qWait(150);
    QCOMPARE(runs, 0);
}

QTEST_MAIN(TestPasteboardChangeWait)
#include "tst_pasteboardchangewait.moc"
