/*
 * Tests ChatHistoryStore's history file in the data folder: a compact JSON array of turns with
 * who, text and at (seconds since 2001-01-01 UTC). The file is readable and writable by its owner
 * only, and the list is capped at the newest hundred turns. Each case starts from clean test
 * folders. A file that cannot be decoded or opened, or that has records which had to be skipped,
 * stays in place at load; the first write then moves it aside under a name starting
 * "chat_history.json.unreadable-" and writes a fresh file. Lines logged under tallowick.files are
 * captured, checked for their wording, and checked to carry no turn text.
 */
#include "chat/ChatHistoryStore.h"
#include "platform/DataFiles.h"
#include "platform/Dates.h"
#include "platform/NotificationCenter.h"
#include "support/LogLines.h"
#include "support/TestFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace tallowick;

namespace {

// at defaults to 0, for cases that never look at the time.
ChatTurn turn(ChatTurn::Who who, const QString &text, double at = 0)
{
    return {who, text, at};
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    // A missing file and an empty file both give an empty array.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A history file of n user turns "t0" ... "t<n-1>".
void writeHistory(int n)
{
    QJsonArray array;
    for (int i = 0; i < n; ++i)
        array.append(QJsonObject{{"who", "user"}, {"text", QStringLiteral("t%1").arg(i)}, {"at", double(i)}});
    QVERIFY(writeFileAtomically(ChatHistoryStore::defaultURL(), QJsonDocument(array).toJson()));
}

QStringList asideFiles()
{
    // Folders are matched too, because unreadableFileIsMovedAside moves a folder aside.
    return QDir(dataFolder()).entryList({QStringLiteral("chat_history.json.unreadable-*")},
                                        QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
}

// Appends two turns, the first of which moves the file aside. Returns where it went; nothing
// unless exactly one file was moved.
QString appendTwoTurnsAndFindTheOriginal(ChatHistoryStore &store)
{
    store.append(turn(ChatTurn::Who::user, QStringLiteral("fresh"), 5));
    store.append(turn(ChatTurn::Who::assistant, QStringLiteral("answer"), 6));
    store.flush();
    const QStringList aside = asideFiles();
    // Returns empty when nothing, or more than one thing, was moved aside, which fails the
    // callers' non-empty check.
    return aside.size() == 1 ? dataFolder() + QLatin1Char('/') + aside.first() : QString();
}

void compareTurns(const QList<ChatTurn> &actual, const QList<ChatTurn> &expected)
{
    QCOMPARE(actual.size(), expected.size());
    for (int i = 0; i < actual.size(); ++i) {
        QCOMPARE(actual[i].who, expected[i].who);
        QCOMPARE(actual[i].text, expected[i].text);
        QCOMPARE(actual[i].at, expected[i].at);
    }
}

} // namespace

class TestChatHistoryStore : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { test::useCleanTestFolders(); }
    void missingFileStartsEmptyAndWritesNothing();
    void fileRoundTripKeepsTurnsAndShape();
    void capKeepsTheNewestHundred_data();
    void capKeepsTheNewestHundred();
    void undecodableFileIsMovedAsideBeforeTheFirstWrite_data();
    void undecodableFileIsMovedAsideBeforeTheFirstWrite();
    void badTurnsAreSkippedAndTheOriginalKept_data();
    void badTurnsAreSkippedAndTheOriginalKept();
    void unreadableFileIsMovedAside();
    void clearWritesAnEmptyArray();
    void changesNotifyWithTheStoreAsSender();
    void failuresAreLoggedWithTheirReason();
};

void TestChatHistoryStore::missingFileStartsEmptyAndWritesNothing()
{
    ChatHistoryStore store;
    QVERIFY(store.turns().isEmpty());
    // defaultURL is a plain file path inside the data folder.
    QCOMPARE(ChatHistoryStore::defaultURL(), dataFolder() + QStringLiteral("/chat_history.json"));
    // Loading a missing file starts empty without creating the file.
    QVERIFY(!QFile::exists(ChatHistoryStore::defaultURL()));
}

void TestChatHistoryStore::fileRoundTripKeepsTurnsAndShape()
{
    // The reference date is 2001-01-01 00:00 UTC, so one minute past it gives 60.
    const double oneMinuteIn = secondsSinceReferenceDate(QDateTime(QDate(2001, 1, 1), QTime(0, 1), Qt::UTC));
    QCOMPARE(oneMinuteIn, 60.0);
    const double withFraction =
        secondsSinceReferenceDate(QDateTime(QDate(2024, 3, 5), QTime(12, 30, 15, 250), Qt::UTC));
    // The 250 ms of the time survive as the .25 fraction.
    QCOMPARE(withFraction, 731334615.25);

    // The umlaut, quotes, line break, tab and emoji exercise JSON escaping on the way out and
    // back.
    const QList<ChatTurn> written = {turn(ChatTurn::Who::user, QStringLiteral("Übersetze \"hi\"\n\t😀"), oneMinuteIn),
                                     turn(ChatTurn::Who::assistant, QStringLiteral("Hallo"), withFraction)};
    {
        // The file is read only after this store has been destroyed.
        ChatHistoryStore store;
        for (const ChatTurn &t : written)
            store.append(t);
    }

    const QString path = ChatHistoryStore::defaultURL();
    // The mask keeps the user, group and other bits; 0x0600 means read and write for the owner and
    // nothing for anyone else.
    QCOMPARE(QFileInfo(path).permissions() & 0x0777, QFileDevice::Permissions(0x0600));
    const QByteArray bytes = readFile(path);
    // No line breaks and no ": " means the JSON is written without indentation or spacing.
    QVERIFY2(!bytes.contains('\n') && !bytes.contains(": "), "written compactly");
    const QJsonArray array = QJsonDocument::fromJson(bytes).array();
    QCOMPARE(array.size(), 2);
    const QJsonObject first = array[0].toObject();
    // QJsonObject lists its keys sorted, so this checks that each turn has exactly these three
    // members.
    QCOMPARE(first.keys(), (QStringList{"at", "text", "who"}));
    QCOMPARE(first.value("who"), QJsonValue("user"));
    QCOMPARE(first.value("text"), QJsonValue(written[0].text));
    // at stays a JSON double rather than becoming a string.
    QVERIFY(first.value("at").isDouble());
    QCOMPARE(first.value("at").toDouble(), 60.0);
    QCOMPARE(array[1].toObject().value("who"), QJsonValue("assistant"));
    QCOMPARE(array[1].toObject().value("at").toDouble(), 731334615.25);

    ChatHistoryStore reloaded;
    compareTurns(reloaded.turns(), written);
    QVERIFY(asideFiles().isEmpty());
}

void TestChatHistoryStore::capKeepsTheNewestHundred_data()
{
    QTest::addColumn<int>("initial");
    QTest::addColumn<int>("expectedFirst");
    QTest::newRow("99 plus one removes none") << 99 << 0;
    QTest::newRow("100 plus one removes the oldest") << 100 << 1;
    // Loading keeps all 150 turns; the append then trims to 100. With 151 turns, the 51 oldest (t0
    // to t50) are dropped, so t51 comes first. With 100 turns, 101 drop one; with 99, nothing is
    // dropped.
    QTest::newRow("150 load whole, then keep 100") << 150 << 51;
}

void TestChatHistoryStore::capKeepsTheNewestHundred()
{
    QFETCH(int, initial);
    QFETCH(int, expectedFirst);
    writeHistory(initial);
    ChatHistoryStore store;
    QCOMPARE(store.turns().size(), initial);

    store.append(turn(ChatTurn::Who::assistant, QStringLiteral("new"), 1000));
    QCOMPARE(store.turns().size(), qMin(initial + 1, 100));
    QCOMPARE(store.turns().first().text, QStringLiteral("t%1").arg(expectedFirst));
    QCOMPARE(store.turns().last().text, QStringLiteral("new"));
    // The turn before the new one is still the previous newest, t<initial-1>.
    QCOMPARE(store.turns()[store.turns().size() - 2].text, QStringLiteral("t%1").arg(initial - 1));

    store.flush();
    ChatHistoryStore reloaded;
    // After flush, the file holds exactly the trimmed list.
    compareTurns(reloaded.turns(), store.turns());
}

void TestChatHistoryStore::undecodableFileIsMovedAsideBeforeTheFirstWrite_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::newRow("not JSON") << QByteArray("[{\"who\":\"user\",");
    QTest::newRow("empty file") << QByteArray();
    // Valid JSON that is an object rather than an array counts as undecodable too.
    QTest::newRow("object, not array") << QByteArray(R"({"who":"user","text":"a","at":1})");
}

void TestChatHistoryStore::undecodableFileIsMovedAsideBeforeTheFirstWrite()
{
    QFETCH(QByteArray, contents);
    const QString path = ChatHistoryStore::defaultURL();
    QVERIFY(writeFileAtomically(path, contents));
    test::LogLines log("tallowick.files");

    ChatHistoryStore store;
    QVERIFY(store.turns().isEmpty());
    // Loading leaves the bad file untouched where it is.
    QCOMPARE(readFile(path), contents);
    QVERIFY(asideFiles().isEmpty());

    const QString movedTo = appendTwoTurnsAndFindTheOriginal(store);
    QVERIFY(!movedTo.isEmpty());
    QCOMPARE(readFile(movedTo), contents);
    // The fresh file holds just the two appended turns.
    compareTurns(ChatHistoryStore().turns(), store.turns());
    // Two log lines are expected: the decode failure at load, and the move at the first write.
    QCOMPARE(log.lines.size(), 2);
    QVERIFY2(log.lines[0].startsWith(QStringLiteral("Chat history not loaded: cannot decode ") + path), qPrintable(log.lines[0]));
    QCOMPARE(log.lines[1], QStringLiteral("Chat history: the unreadable file was moved to ") + movedTo);
}

void TestChatHistoryStore::badTurnsAreSkippedAndTheOriginalKept_data()
{
    QTest::addColumn<QByteArray>("badTurn");
    QTest::addColumn<QString>("reason");
    const auto because = [](const char *what) {
        // The common prefix of every skip reason; each row adds its own ending.
        return QStringLiteral("The data couldn't be read because ") + QLatin1String(what);
    };
    QTest::newRow("who is system") << QByteArray(R"({"who":"system","text":"private words","at":2})")
                                   << because("\"who\" is not a known speaker.");
    QTest::newRow("missing who") << QByteArray(R"({"text":"a","at":1})") << because("the member \"who\" is missing.");
    QTest::newRow("missing text") << QByteArray(R"({"who":"user","at":1})") << because("the member \"text\" is missing.");
    QTest::newRow("missing at") << QByteArray(R"({"who":"user","text":"a"})") << because("the member \"at\" is missing.");
    QTest::newRow("at as string") << QByteArray(R"({"who":"user","text":"a","at":"60"})")
                                  << because("the member \"at\" is not a number.");
    QTest::newRow("text as number") << QByteArray(R"({"who":"user","text":5,"at":1})")
                                    << because("the member \"text\" is not a string.");
    QTest::newRow("turn not an object") << QByteArray(R"("user")") << because("the member \"turn\" is not an object.");
}

void TestChatHistoryStore::badTurnsAreSkippedAndTheOriginalKept()
{
    QFETCH(QByteArray, badTurn);
    QFETCH(QString, reason);
    const QString path = ChatHistoryStore::defaultURL();
    // The bad record sits between two good ones, so the good turns on both sides must survive.
    const QByteArray contents = R"([{"who":"user","text":"q","at":1},)" + badTurn + R"(,{"who":"assistant","text":"a","at":3}])";
    QVERIFY(writeFileAtomically(path, contents));
    test::LogLines log("tallowick.files");

    ChatHistoryStore store;
    compareTurns(store.turns(), {turn(ChatTurn::Who::user, QStringLiteral("q"), 1),
                                 turn(ChatTurn::Who::assistant, QStringLiteral("a"), 3)});
    QCOMPARE(readFile(path), contents);
    QVERIFY(asideFiles().isEmpty());
    // Skipping records logs nothing at load; the single line waits for the first write.
    QCOMPARE(log.lines, QStringList());

    const QString movedTo = appendTwoTurnsAndFindTheOriginal(store);
    QVERIFY(!movedTo.isEmpty());
    QCOMPARE(readFile(movedTo), contents);
    // The line gives the number of records skipped, the reason for the first of them, and where
    // the original file went.
    QCOMPARE(log.lines, QStringList{QStringLiteral("Chat history: 1 unreadable record skipped (the first: %1); the "
                                                   "original file was moved to %2")
                                        .arg(reason, movedTo)});
    // Two loaded turns plus two appended ones.
    QCOMPARE(store.turns().size(), 4);
    compareTurns(ChatHistoryStore().turns(), store.turns());
}

void TestChatHistoryStore::unreadableFileIsMovedAside()
{
    // A folder where the file should be cannot be opened for reading, even by root.
    const QString path = ChatHistoryStore::defaultURL();
    // A folder at the file's path makes the read fail.
    QVERIFY(QDir().mkpath(path));
    QVERIFY(writeFileAtomically(path + QStringLiteral("/inside"), "kept"));

    ChatHistoryStore store;
    QVERIFY(store.turns().isEmpty());
    // clear followed by flush forces a write, which moves the folder aside first.
    store.clear();
    store.flush();

    const QStringList aside = asideFiles();
    QCOMPARE(aside.size(), 1);
    // The folder is moved whole, with its contents.
    QCOMPARE(readFile(dataFolder() + QLatin1Char('/') + aside.first() + QStringLiteral("/inside")), QByteArray("kept"));
    QCOMPARE(readFile(path), QByteArray("[]"));
}

void TestChatHistoryStore::clearWritesAnEmptyArray()
{
    ChatHistoryStore empty;
    empty.clear();
    empty.flush();
    QCOMPARE(readFile(ChatHistoryStore::defaultURL()), QByteArray("[]"));

    writeHistory(3);
    ChatHistoryStore store;
    QCOMPARE(store.turns().size(), 3);
    store.clear();
    QVERIFY(store.turns().isEmpty());
    store.flush();
    QCOMPARE(readFile(ChatHistoryStore::defaultURL()), QByteArray("[]"));
    QVERIFY(ChatHistoryStore().turns().isEmpty());
}

void TestChatHistoryStore::changesNotifyWithTheStoreAsSender()
{
    writeHistory(2);
    ChatHistoryStore store;
    ChatHistoryStore other;
    QObject context;
    int fromStore = 0;
    int fromAny = 0;
    auto &center = NotificationCenter::instance();
    // Counts only posts whose sender is this store.
    center.observe(QStringLiteral("ChatHistoryStoreDidChange"), &store, &context, [&] { ++fromStore; });
    // A null sender counts posts from any store.
    center.observe(QStringLiteral("ChatHistoryStoreDidChange"), nullptr, &context, [&] { ++fromAny; });

    store.append(turn(ChatTurn::Who::user, QStringLiteral("q")));
    QCOMPARE(fromStore, 1);
    store.clear();
    QCOMPARE(fromStore, 2);
    store.clear(); // already empty: still written and posted
    QCOMPARE(fromStore, 3);
    other.append(turn(ChatTurn::Who::user, QStringLiteral("elsewhere")));
    QCOMPARE(fromStore, 3);
    // Three posts came from store and one from other, so the count from any sender is four.
    QCOMPARE(fromAny, 4);

    // Loading posts nothing.
    ChatHistoryStore loaded;
    QCOMPARE(fromAny, 4);
}

void TestChatHistoryStore::failuresAreLoggedWithTheirReason()
{
    const QString path = ChatHistoryStore::defaultURL();
    // An object rather than an array, holding text that must never reach the log.
    QVERIFY(writeFileAtomically(path, R"({"who":"user","text":"private words","at":1})"));
    test::LogLines log("tallowick.files");
    ChatHistoryStore store;
    QCOMPARE(log.lines.size(), 1);
    QVERIFY2(log.lines[0].startsWith(QStringLiteral("Chat history not loaded: cannot decode %1: ").arg(path)),
             qPrintable(log.lines[0]));
    QVERIFY(!log.lines[0].contains(QStringLiteral("private words")));

    // The unreadable file is moved aside by the first write; a folder then takes its place.
    store.append(turn(ChatTurn::Who::user, QStringLiteral("first")));
    store.flush();
    QCOMPARE(log.lines.size(), 2);
    QVERIFY2(log.lines[1].startsWith(QStringLiteral("Chat history: the unreadable file was moved to ")),
             qPrintable(log.lines[1]));
    // Replacing the fresh file with a folder makes the next save fail.
    QVERIFY(QFile::remove(path));
    QVERIFY(QDir().mkpath(path));
    store.append(turn(ChatTurn::Who::user, QStringLiteral("private words")));
    store.flush();
    QCOMPARE(log.lines.size(), 3);
    // The save failure is logged with the path, and without the turn text.
    QVERIFY2(log.lines[2].startsWith(QStringLiteral("Chat history not saved: cannot create %1: ").arg(path)),
             qPrintable(log.lines[2]));
    QVERIFY(!log.lines[2].contains(QStringLiteral("private words")));
    // The unsaved turn is still kept in memory: two turns in all.
    QCOMPARE(store.turns().size(), 2);
}

QTEST_GUILESS_MAIN(TestChatHistoryStore)
#include "tst_chathistorystore.moc"
