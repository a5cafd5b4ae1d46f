#include "capture/ClipTestSupport.h"
#include "capture/ClipboardStore.h"
#include "capture/PasteboardWatcher.h"
#include "platform/x11/X11Pasteboard.h"
#include "support/ChildProcess.h"
#include "support/LoopMonitor.h"
#include "support/TestDeadline.h"
#include "support/TestFolders.h"

#include <QGuiApplication>
#include <QImage>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <mutex>
#include <vector>

using namespace tallowick;
using tallowick::test::ChildProcess;
using tallowick::test::flavorTypes;
using tallowick::test::LoopMonitor;
using tallowick::test::testDeadlineMs;

namespace {

// Longer than the reader's whole budget, with room for a loaded machine.
constexpr int kPastBudgetMs = 3000;

// A read of the clipboard on the main loop would hold it for the half second of an owner's
// silence at least. The loop keeps turning within 50 ms here (bench_clipboardcapture measures it),
// but a shared test machine, above all in the sanitizer pass, now and then holds any process up
// for up to about 120 ms whatever it does: the bound leaves room for that.
constexpr qint64 kLongestLoopWaitMs = 200;

// The clipboard warnings, which the reader's thread logs.
std::mutex logMutex;
QStringList clipboardWarnings;
QtMessageHandler previousHandler = nullptr;

void collectWarnings(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (type == QtWarningMsg && qstrcmp(context.category, "tallowick.clipboard") == 0) {
        const std::lock_guard lock(logMutex);
        clipboardWarnings.append(text);
        return;
    }
    previousHandler(type, context, text);
}

QStringList takeWarnings()
{
    const std::lock_guard lock(logMutex);
    return std::exchange(clipboardWarnings, {});
}

// A PNG that does not compress, so that it takes many INCR pieces.
QByteArray noisyPng(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<quint32 *>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] = QRandomGenerator::global()->generate() | 0xff000000u;
    }
    return test::pngBytes(image);
}

} // namespace

// Owners that answer slowly, in pieces or never, and owners that change during a read: the main
// loop keeps running, and every clip holds the data of one owner.
class TestX11SelectionReader : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void badOwnerNeverStallsTheLoop_data();
    void badOwnerNeverStallsTheLoop();
    void slowIncrementalOwnerIsRecordedWhole();
    void ownerChangeDuringReadReadsOnlyTheNewOwner_data();
    void ownerChangeDuringReadReadsOnlyTheNewOwner();
    void ownWritesAndClearingAreChanges();

private:
    // Starts an owner and waits until it owns the clipboard.
    void startOwner(const QStringList &arguments);
    // Another program copies the text; waits until the pasteboard has read it.
    void copyText(const QByteArray &text);
    QString writeFile(const QString &name, const QByteArray &bytes);

    QTemporaryDir m_files;
    std::vector<std::unique_ptr<ChildProcess>> m_owners;
    std::unique_ptr<X11Pasteboard> m_pasteboard;
    std::unique_ptr<ClipboardStore> m_store;
    std::unique_ptr<PasteboardWatcher> m_watcher;
};

void TestX11SelectionReader::initTestCase()
{
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    QVERIFY(m_files.isValid());
    previousHandler = qInstallMessageHandler(collectWarnings);
}

void TestX11SelectionReader::init()
{
    test::useCleanTestFolders();
    m_pasteboard = X11Pasteboard::create();
    QVERIFY(m_pasteboard);
    m_store = std::make_unique<ClipboardStore>();
    m_watcher = std::make_unique<PasteboardWatcher>(*m_pasteboard, *m_store, PasteboardWatcher::SourceNameProvider());
    m_watcher->start();
    takeWarnings();
}

void TestX11SelectionReader::cleanup()
{
    m_watcher.reset();
    m_store.reset();
    m_pasteboard.reset();
    m_owners.clear();
}

void TestX11SelectionReader::startOwner(const QStringList &arguments)
{
    auto owner = std::make_unique<ChildProcess>();
    QVERIFY(owner->start(QStringLiteral(SELECTION_OWNER), arguments));
    const auto line = owner->readLine(testDeadlineMs());
    QVERIFY(line && line->startsWith("owned "));
    m_owners.push_back(std::move(owner));
}

void TestX11SelectionReader::copyText(const QByteArray &text)
{
    const qint64 before = m_pasteboard->changeCount();
    startOwner({QStringLiteral("serve"), QStringLiteral("UTF8_STRING"),
                writeFile(QStringLiteral("copy%1.txt").arg(before), text)});
    QVERIFY(QTest::qWaitFor([&] { return m_pasteboard->changeCount() != before; }, testDeadlineMs()));
}

QString TestX11SelectionReader::writeFile(const QString &name, const QByteArray &bytes)
{
    QFile file(m_files.filePath(name));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return {};
    return file.fileName();
}

void TestX11SelectionReader::badOwnerNeverStallsTheLoop_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("never answers") << QStringList{QStringLiteral("silent")};
    QTest::newRow("answers TARGETS, never the data") << QStringList{QStringLiteral("targets-only")};
    // 40 pieces, 100 ms apart: each piece comes in time, the whole does not.
    const QString png = writeFile(QStringLiteral("slow.png"), QByteArray(40 * 8192, 'p'));
    QTest::newRow("INCR pieces too slow for the whole")
        << QStringList{QStringLiteral("serve"), QStringLiteral("image/png"), png, QStringLiteral("--chunk"),
                       QStringLiteral("8192"), QStringLiteral("--delay"), QStringLiteral("100")};
}

void TestX11SelectionReader::badOwnerNeverStallsTheLoop()
{
    QFETCH(QStringList, arguments);
    copyText("before the bad owner");
    QCOMPARE(m_store->items().size(), 1);

    const qint64 count = m_pasteboard->changeCount();
    LoopMonitor monitor;
    startOwner(arguments);
    QTest::qWait(kPastBudgetMs);
    if (test::loopStallBoundsApply())
        QCOMPARE_LT(monitor.longestGapMs(), kLongestLoopWaitMs);
    // The item is dropped and logged once, without its data. A loaded machine may let the
    // reader's thread notice the end of its budget only now.
    QStringList warnings;
    QTRY_VERIFY(!(warnings += takeWarnings()).isEmpty());
    QCOMPARE(warnings.size(), 1);
    QVERIFY(warnings.first().startsWith(QStringLiteral("Dropped a clipboard item")));
    QCOMPARE(m_pasteboard->changeCount(), count);
    QCOMPARE(m_store->items().size(), 1);

    copyText("the next copy");
    QTRY_COMPARE(m_store->items().size(), 2);
    QCOMPARE(m_store->items().first().content, std::optional<QString>(QStringLiteral("the next copy")));
}

// The watcher is paused while the loop is watched, so that the store's file writes are not
// counted; the pasteboard's own items and change count show what was read, and the clip is made
// from its item.
void TestX11SelectionReader::slowIncrementalOwnerIsRecordedWhole()
{
    const QByteArray png = noisyPng(200, 150);
    QVERIFY(png.size() > 64 * 1024);
    m_watcher->stop();
    const qint64 count = m_pasteboard->changeCount();
    LoopMonitor monitor;
    startOwner({QStringLiteral("serve"), QStringLiteral("image/png"), writeFile(QStringLiteral("picture.png"), png),
                QStringLiteral("--chunk"), QStringLiteral("16384"), QStringLiteral("--delay"), QStringLiteral("20")});
    QTRY_COMPARE(m_pasteboard->changeCount(), count + 1);
    if (test::loopStallBoundsApply())
        QCOMPARE_LT(monitor.longestGapMs(), kLongestLoopWaitMs);
    QCOMPARE(m_pasteboard->firstItem(), std::optional<PasteboardItem>(PasteboardItem{{{QStringLiteral("public.png"), png}}}));
    QVERIFY(takeWarnings().isEmpty());

    const ClipItem clip = m_watcher->makeClipItem(*m_pasteboard->firstItem(), std::nullopt);
    QCOMPARE(clip.type, ClipItem::ContentType::image);
    QVERIFY(clip.imageData);
    QCOMPARE(clip.imageData->read(), std::optional<QByteArray>(png));
}

void TestX11SelectionReader::ownerChangeDuringReadReadsOnlyTheNewOwner_data()
{
    QTest::addColumn<QStringList>("firstOwner");
    QTest::newRow("first owner hangs after TARGETS") << QStringList{QStringLiteral("targets-only")};
    const QString png = writeFile(QStringLiteral("first.png"), QByteArray(20 * 8192, 'p'));
    QTest::newRow("first owner in the middle of INCR")
        << QStringList{QStringLiteral("serve"), QStringLiteral("image/png"), png, QStringLiteral("--chunk"),
                       QStringLiteral("8192"), QStringLiteral("--delay"), QStringLiteral("50")};
}

void TestX11SelectionReader::ownerChangeDuringReadReadsOnlyTheNewOwner()
{
    QFETCH(QStringList, firstOwner);
    m_watcher->stop();
    const qint64 count = m_pasteboard->changeCount();
    LoopMonitor monitor;
    startOwner(firstOwner);
    QTest::qWait(200); // the first owner is being read
    QCOMPARE(m_pasteboard->changeCount(), count);

    // The new owner answers a request for any type with its text: a request for one of the first
    // owner's types that reached it would show as a mixed item.
    startOwner({QStringLiteral("serve"), QStringLiteral("UTF8_STRING"),
                writeFile(QStringLiteral("new.txt"), "the new owner's text"), QStringLiteral("--any")});
    QTRY_COMPARE(m_pasteboard->changeCount(), count + 1);
    QTest::qWait(kPastBudgetMs);
    if (test::loopStallBoundsApply())
        QCOMPARE_LT(monitor.longestGapMs(), kLongestLoopWaitMs);
    // One item only; on a slow machine the first owner's silence may have run out before the
    // new owner came, which drops its read as well.
    QCOMPARE(m_pasteboard->changeCount(), count + 1);

    const ClipItem clip = m_watcher->makeClipItem(*m_pasteboard->firstItem(), std::nullopt);
    QCOMPARE(clip.type, ClipItem::ContentType::text);
    QCOMPARE(clip.content, std::optional<QString>(QStringLiteral("the new owner's text")));
    QVERIFY(!clip.imageData);
    QCOMPARE(flavorTypes(clip), QStringList{QStringLiteral("public.utf8-plain-text")});
}

void TestX11SelectionReader::ownWritesAndClearingAreChanges()
{
    m_pasteboard->writeItems({PasteboardItem{{{QStringLiteral("public.html"), "<b>own</b> answer"},
                                              {QStringLiteral("public.utf8-plain-text"), "own answer"}}}});
    QTRY_COMPARE(m_store->items().size(), 1);
    const ClipItem &clip = m_store->items().first();
    QCOMPARE(clip.content, std::optional<QString>(QStringLiteral("own answer")));
    QCOMPARE(flavorTypes(clip), (QStringList{QStringLiteral("public.html"), QStringLiteral("public.utf8-plain-text")}));

    const qint64 count = m_pasteboard->changeCount();
    m_pasteboard->clear();
    QTRY_VERIFY(m_pasteboard->changeCount() != count);
    QVERIFY(!m_pasteboard->firstItem());
    QCOMPARE(m_store->items().size(), 1);

    // Paused, nothing is recorded, nor on resume; the first copy after it is.
    m_watcher->stop();
    copyText("copied while paused");
    copyText("copied last");
    QCOMPARE(m_store->items().size(), 1);
    m_watcher->start();
    QCOMPARE(m_store->items().size(), 1);
    copyText("copied after resuming");
    QTRY_COMPARE(m_store->items().size(), 2);
    QCOMPARE(m_store->items().first().content, std::optional<QString>(QStringLiteral("copied after resuming")));
}

int main(int argc, char **argv)
{
    // The X11 backends are the subject: never fall back to another platform.
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    TestX11SelectionReader test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_x11selectionreader.moc"
