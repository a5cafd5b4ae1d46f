/*
 * Exercises the persistence and messaging core: UserDefaults saved to and read back from its JSON
 * file, the handling of a file that cannot be decoded, and writing off the main thread; the data
 * folder helpers writeFileAtomically and moveAside, including a write cut short by a file size
 * limit; NotificationCenter's matching of names and senders and the end of an observer with its
 * context; and text::shownPrefix, which cuts text at whole characters. Each test starts in fresh
 * folders set up by init, so files left by one test never reach the next.
 */
#include "platform/DataFiles.h"
#include "platform/NotificationCenter.h"
#include "platform/Text.h"
#include "platform/UserDefaults.h"
#include "support/FileSizeLimit.h"
#include "support/LogLines.h"
#include "support/LoopMonitor.h"
#include "support/TestFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTest>

#include <cerrno>
#include <cstring>
#include <memory>

using namespace tallowick;

class TestPlatformCore : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // QtTest calls init before every test function.
    void init() { test::useCleanTestFolders(); }
    void userDefaultsComeBackFromTheFile_data();
    void userDefaultsComeBackFromTheFile();
    void undecodableSettingsAreMovedAsideAndLogged();
    void settingsAreWrittenOffTheLoop();
    void dataFolderAndFilesArePrivate();
    void atomicWriteReplacesWhole();
    void writeStoppedByAFullDiskKeepsTheOldFile_data();
    void writeStoppedByAFullDiskKeepsTheOldFile();
    void moveAsideKeepsTheOldBytes();
    void notificationsReachMatchingObserversOnly();
    void observerEndsWithItsContext();
    void shownPrefixCutsAtACharacter_data();
    void shownPrefixCutsAtACharacter();
};

void TestPlatformCore::userDefaultsComeBackFromTheFile_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<int>("type");
    // The length 3 is given because the data starts with a zero byte, which would end a plain C
    // string at once; the bytes check that non-text data survives the JSON file.
    const QByteArray bytes("\x00\x01\xff", 3);
    QTest::newRow("true") << QVariant(true) << int(QMetaType::Bool);
    QTest::newRow("false") << QVariant(false) << int(QMetaType::Bool);
    // JSON integers come back as 64-bit integers.
    QTest::newRow("integer") << QVariant(42) << int(QMetaType::LongLong);
    QTest::newRow("large integer") << QVariant(qint64(1) << 40) << int(QMetaType::LongLong);
    QTest::newRow("double") << QVariant(1.5) << int(QMetaType::Double);
    // The umlauts and the quotes must be escaped on writing and come back unchanged.
    QTest::newRow("string") << QVariant(QStringLiteral("Grüße \"x\"")) << int(QMetaType::QString);
    QTest::newRow("empty string") << QVariant(QStringLiteral("")) << int(QMetaType::QString);
    QTest::newRow("bytes") << QVariant(bytes) << int(QMetaType::QByteArray);
    // Lists and maps can hold every other kind, bytes included, and must keep each element's type.
    QTest::newRow("list") << QVariant(QVariantList{QStringLiteral("p"), 2, true, bytes}) << int(QMetaType::QVariantList);
    QTest::newRow("map")
        << QVariant(QVariantMap{{QStringLiteral("name"), QStringLiteral("v")},
                                {QStringLiteral("count"), 3},
                                {QStringLiteral("nested"), QVariantList{1.25, bytes}}})
        << int(QMetaType::QVariantMap);
}

void TestPlatformCore::userDefaultsComeBackFromTheFile()
{
    QFETCH(QVariant, value);
    QFETCH(int, type);
    // A neighbour key and a removed key surround the tested one, so writing one value must leave
    // others alone and a removal must reach the file.
    UserDefaults::setValue(QStringLiteral("k.before"), QStringLiteral("neighbour"));
    UserDefaults::setValue(QStringLiteral("k.value"), value);
    UserDefaults::setValue(QStringLiteral("k.removed"), 1);
    UserDefaults::remove(QStringLiteral("k.removed"));

    // Nothing kept in memory: what comes back was read from the file.
    UserDefaults::reload();
    QVERIFY(QFileInfo::exists(UserDefaults::filePath()));
    const QVariant read = UserDefaults::value(QStringLiteral("k.value"));
    QCOMPARE(read.typeId(), type);
    QCOMPARE(read, value);
    QCOMPARE(UserDefaults::value(QStringLiteral("k.before")), QVariant(QStringLiteral("neighbour")));
    QVERIFY(!UserDefaults::contains(QStringLiteral("k.removed")));
}

void TestPlatformCore::undecodableSettingsAreMovedAsideAndLogged()
{
    UserDefaults::setValue(QStringLiteral("k"), 1);
    const QString path = UserDefaults::filePath();
    // flush lets any pending write finish first, so it cannot overwrite the broken content written
    // next.
    UserDefaults::flush();
    // The JSON is cut off after the colon, so it cannot be decoded.
    QVERIFY(writeFileAtomically(path, "{\"k\": "));
    // LogLines collects the messages of the named logging category for the rest of the test.
    test::LogLines log("tallowick.files");
    UserDefaults::reload();
    QVERIFY(!UserDefaults::contains(QStringLiteral("k")));
    // Exactly one message, naming the path, reports the failed load.
    QCOMPARE(log.lines.size(), 1);
    QVERIFY2(log.lines[0].startsWith(QStringLiteral("Settings not loaded: cannot decode ") + path), qPrintable(log.lines[0]));

    // After the failed load a new value can be stored, while the old file has been moved to a name
    // with the unreadable- suffix.
    UserDefaults::setValue(QStringLiteral("k"), 2);
    const QStringList aside = QDir(QFileInfo(path).path()).entryList({QStringLiteral("settings.json.unreadable-*")});
    QCOMPARE(aside.size(), 1);
    QFile moved(QFileInfo(path).path() + QLatin1Char('/') + aside[0]);
    QVERIFY(moved.open(QIODevice::ReadOnly));
    // The moved file keeps the broken bytes exactly.
    QCOMPARE(moved.readAll(), QByteArray("{\"k\": "));
    UserDefaults::reload();
    QCOMPARE(UserDefaults::value(QStringLiteral("k")), QVariant(2));
    // The second reload reads a valid file, so no new message is logged.
    QCOMPARE(log.lines.size(), 1);
}

// A large settings file is encoded and synced on a thread of its own: a change costs the main
// thread nothing worth a frame, and the newest values are what the file holds once written.
void TestPlatformCore::settingsAreWrittenOffTheLoop()
{
    // 24 MiB makes encoding the file slow enough that doing it on the main thread would show as a
    // stall.
    const QByteArray large(24 * 1024 * 1024, 'x');
    UserDefaults::setValue(QStringLiteral("k.large"), large);
    UserDefaults::flush();
    {
        // The monitor measures the longest gap in thread CPU time, and the bound is checked only
        // where loopStallBoundsApply allows it.
        test::LoopMonitor loop(test::LoopMonitor::Clock::threadCpu);
        for (int i = 0; i < 3; ++i)
            UserDefaults::setValue(QStringLiteral("k.small"), i);
        if (test::loopStallBoundsApply())
            QVERIFY2(loop.longestGapMs() < 50, QByteArray::number(loop.longestGapMs()));
    }
    UserDefaults::reload();
    // The last of the three writes wins, and the integer comes back as qint64, as JSON integers
    // do.
    QCOMPARE(UserDefaults::value(QStringLiteral("k.small")), QVariant(qint64(2)));
    QCOMPARE(UserDefaults::value(QStringLiteral("k.large")).toByteArray(), large);
}

void TestPlatformCore::dataFolderAndFilesArePrivate()
{
    const QString folder = dataFolder();
    QVERIFY(folder.endsWith(QStringLiteral("/tallowick")));
    // In Qt's permission flags the mask keeps the user, group and other bits; 0x0700 leaves read,
    // write and execute to the user alone.
    QCOMPARE(QFileInfo(folder).permissions() & 0x0777, QFileDevice::Permissions(0x0700));
    const QString path = folder + QStringLiteral("/f.json");
    QVERIFY(writeFileAtomically(path, "abc"));
    // Files written into the folder are readable and writable by the user alone.
    QCOMPARE(QFileInfo(path).permissions() & 0x0777, QFileDevice::Permissions(0x0600));
}

void TestPlatformCore::atomicWriteReplacesWhole()
{
    const QString path = dataFolder() + QStringLiteral("/f.json");
    QVERIFY(writeFileAtomically(path, QByteArray(1000, 'a')));
    QVERIFY(writeFileAtomically(path, "b"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("b"));
    // Only the target file is left, so no temporary file stays behind after the replace.
    QCOMPARE(QDir(dataFolder()).entryList(QDir::Files).size(), 1);
    // A missing parent folder makes the write fail rather than being created.
    QVERIFY(!writeFileAtomically(dataFolder() + QStringLiteral("/missing/f.json"), "x"));
}

void TestPlatformCore::writeStoppedByAFullDiskKeepsTheOldFile_data()
{
    QTest::addColumn<qsizetype>("size");
    // Qt buffers a small write, so only the flush meets the full disk.
    QTest::newRow("small file") << qsizetype(3000);
    // A 200000-byte write passes Qt's buffer and meets the limit during the write itself.
    QTest::newRow("large file") << qsizetype(200000);
}

void TestPlatformCore::writeStoppedByAFullDiskKeepsTheOldFile()
{
    QFETCH(qsizetype, size);
    const QString path = dataFolder() + QStringLiteral("/f.json");
    const QByteArray old(100, 'o');
    QVERIFY(writeFileAtomically(path, old));

    FileResult result = FileResult::success();
    {
        // The 1024-byte limit lies above the 100-byte old file but below both new sizes, so the
        // write fails; the scope ends the limit before the checks.
        test::FileSizeLimit limit(1024);
        QVERIFY(limit.active());
        result = writeFileAtomically(path, QByteArray(size, 'n'));
    }
    QVERIFY(!result);
    // The reason names the path and the system's text for EFBIG.
    QCOMPARE(result.reason(),
             QStringLiteral("cannot write %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(EFBIG))));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), old);
    // Hidden files are listed too, so a hidden temporary file left by the failed write would show.
    QCOMPARE(QDir(dataFolder()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("f.json")});
}

void TestPlatformCore::moveAsideKeepsTheOldBytes()
{
    const QString path = dataFolder() + QStringLiteral("/h.json");
    QVERIFY(writeFileAtomically(path, "broken"));
    QString first, second, none;
    // moveAside reports the new path through its pointer.
    QVERIFY(moveAside(path, &first));
    QVERIFY(!QFile::exists(path));
    QVERIFY(writeFileAtomically(path, "broken again"));
    QVERIFY(moveAside(path, &second));
    // Two moves of the same path get distinct names, so the earlier copy is not overwritten.
    QVERIFY(!first.isEmpty() && !second.isEmpty() && first != second);
    QFile file(first);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("broken"));
    // Moving a path that does not exist succeeds and reports an empty path.
    QVERIFY(moveAside(path, &none));
    QVERIFY(none.isEmpty());
}

void TestPlatformCore::notificationsReachMatchingObserversOnly()
{
    QObject context, senderA, senderB;
    int any = 0, fromA = 0, other = 0;
    auto &center = NotificationCenter::instance();
    // A null sender observes the name from any sender, including a post with no sender.
    center.observe(QStringLiteral("N"), nullptr, &context, [&] { ++any; });
    center.observe(QStringLiteral("N"), &senderA, &context, [&] { ++fromA; });
    center.observe(QStringLiteral("M"), nullptr, &context, [&] { ++other; });
    center.post(QStringLiteral("N"), &senderA);
    center.post(QStringLiteral("N"), &senderB);
    center.post(QStringLiteral("N"));
    // Traced: the post from senderA reaches the null and senderA observers, while the posts from
    // senderB and without sender reach only the null observer, so any is 3 and fromA is 1; the M
    // observer never runs.
    QCOMPARE(any, 3);
    QCOMPARE(fromA, 1);
    QCOMPARE(other, 0);
}

void TestPlatformCore::observerEndsWithItsContext()
{
    int calls = 0;
    auto context = std::make_unique<QObject>();
    NotificationCenter::instance().observe(QStringLiteral("gone"), nullptr, context.get(), [&] { ++calls; });
    NotificationCenter::instance().post(QStringLiteral("gone"));
    // Destroying the context ends the observation, so the second post runs nothing and calls stays
    // 1.
    context.reset();
    NotificationCenter::instance().post(QStringLiteral("gone"));
    QCOMPARE(calls, 1);
}

void TestPlatformCore::shownPrefixCutsAtACharacter_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    const QString ellipsis(QChar(0x2026));
    QTest::newRow("fits") << QStringLiteral("abcde") << QStringLiteral("abcde");
    // With a limit of 5, the text is cut to four UTF-16 units and the ellipsis takes the fifth.
    QTest::newRow("cut") << QStringLiteral("abcdefgh") << QStringLiteral("abcd") + ellipsis;
    // The emoji takes two units at positions 3 and 4, so a cut after four units would split it and
    // the cut moves back to three.
    QTest::newRow("surrogate pair across the cut") << QStringLiteral("abc\U0001F600fg") << QStringLiteral("abc") + ellipsis;
    // e and its accent form one character at positions 3 and 4, so it is dropped whole.
    QTest::newRow("combining accent after the cut") << QStringLiteral("abce\u0301fg") << QStringLiteral("abc") + ellipsis;
    QTest::newRow("skin tone after the cut joins the letter before it")
        << QStringLiteral(u"abcd\U0001F3FBfg") << QStringLiteral("abc") + ellipsis;
    // The whole text is one character of six units, so only the ellipsis remains.
    QTest::newRow("one long character") << QStringLiteral("a\u0301\u0301\u0301\u0301\u0301") << ellipsis;
}

void TestPlatformCore::shownPrefixCutsAtACharacter()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QCOMPARE(text::shownPrefix(text, 5), shown);
}

QTEST_GUILESS_MAIN(TestPlatformCore)
#include "tst_platformcore.moc"
