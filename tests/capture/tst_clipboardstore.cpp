/*
 * Tests the clipboard history store: the list kept in memory, the items file it saves as JSON in
 * the data folder, and the flavour files it keeps in the clips folder. init() gives every test
 * function empty folders. Each test then builds a history, either by writing the items file itself
 * with writeItems or through add() and clear(). It checks store.items(), the file as read back
 * through itemsOnDisk or readFile, which flavour files still exist, the itemsChanged signal and
 * the log lines. flush() comes before each read of the file, so the read sees the store's latest
 * save. Data-driven tests pair each X_data row table with the QFETCH columns of X.
 */
#include "capture/ClipTestSupport.h"
#include "capture/ClipboardStore.h"
#include "platform/Dates.h"
#include "platform/UserDefaults.h"
#include "support/FileSizeLimit.h"
#include "support/LogLines.h"
#include "support/LoopMonitor.h"
#include "support/TestDeadline.h"
#include "support/TestFolders.h"

#include <QDBusConnection>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>

using namespace tallowick;
using test::fileFlavor;
using test::flavorPath;
using test::makeClip;
using test::readFile;

namespace {

using Type = ClipItem::ContentType;
// The settings key from which a history is adopted when no readable items file exists; the tests
// check that it is then removed, and left alone otherwise.
const QString kLegacyKey = QStringLiteral("tallowick.items");

// Builds a clip of the given kind through makeClip and sets its text. The defaults give a plain
// text clip with no flavours.
ClipItem textClip(const QString &content, Type type = Type::text, const QList<ClipFlavor> &flavors = {})
{
    ClipItem clip = makeClip(type, flavors);
    clip.content = content;
    return clip;
}

// filePath holds the path as given and content holds the file URL built from it, so the rows of
// duplicatesFoldByKind can pass paths with a tilde or dot segments and check that folding compares
// normalised paths.
ClipItem fileClip(const QString &path)
{
    ClipItem clip = makeClip(Type::file);
    clip.filePath = path;
    clip.content = QUrl::fromLocalFile(path).toString();
    return clip;
}

// Image clip whose only payload is imageData; folding of images compares these bytes.
ClipItem imageClip(const QByteArray &bytes)
{
    ClipItem clip = makeClip(Type::image);
    clip.imageData = bytes;
    return clip;
}

// A clip of kind other with one inline one-byte flavour; duplicatesFoldByKind shows that two of
// these never fold.
ClipItem otherClip()
{
    return makeClip(Type::other, {{QStringLiteral("com.example.custom"), QByteArray("x"), 1}});
}

// Takes the clip by value, so the caller's clip keeps its own source; tests use the source to tell
// which of two folded clips survived.
ClipItem withSource(ClipItem clip, const QString &sourceApp)
{
    clip.sourceApp = sourceApp;
    return clip;
}

// Written indented, so that a rewrite by the store shows.
void writeItems(const QList<ClipItem> &items)
{
    // Round-trips encodeClipItems through QJsonDocument to write the same list indented. A save by
    // the store produces different bytes, so comparing the file's bytes shows whether the store
    // rewrote it. A failed QVERIFY here is recorded and returns from this helper only.
    const QJsonDocument document = QJsonDocument::fromJson(encodeClipItems(items));
    QVERIFY(writeFileAtomically(ClipboardStore::itemsFilePath(), document.toJson(QJsonDocument::Indented)));
}

// What the store's saves have put in the file.
QList<ClipItem> itemsOnDisk(ClipboardStore &store)
{
    // flush first so any pending save has reached the file; the list is then decoded from the
    // bytes on disk, not taken from the store.
    store.flush();
    return decodeClipItems(readFile(ClipboardStore::itemsFilePath()));
}

QStringList asideFiles()
{
    // Folders are listed as well as files because a folder standing at the items path is moved
    // aside under the same name pattern.
    return QDir(dataFolder()).entryList({QStringLiteral("items.json.unreadable-*")},
                                        QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
}

// Adds two clips, the first of which moves the file aside. Returns where it went; nothing unless
// exactly one file was moved.
QString addTwoClipsAndFindTheOriginal(ClipboardStore &store)
{
    // The first add brings the first save, which moves the unreadable original aside; the second
    // add checks that a later save does not move anything again, since two moved entries make the
    // helper return nothing.
    store.add(textClip(QStringLiteral("fresh")));
    store.add(textClip(QStringLiteral("fresher")));
    store.flush();
    const QStringList aside = asideFiles();
    // An empty string for zero or several entries, so the caller's isEmpty check fails in both
    // cases.
    return aside.size() == 1 ? dataFolder() + QLatin1Char('/') + aside.first() : QString();
}

double now()
{
    // Seconds since the reference date, the scale the store uses for createdAt and lastUsedAt.
    return secondsSinceReferenceDate(QDateTime::currentDateTimeUtc());
}

QList<ClipItem> textClips(int n)
{
    // Contents run t0, t1, ... in list order, and index 0 is the front of the history, so
    // textClips(3) loads as t0 first and t2 last.
    QList<ClipItem> clips;
    for (int i = 0; i < n; ++i)
        clips.append(textClip(QStringLiteral("t%1").arg(i)));
    return clips;
}

} // namespace

// Counts this process's announcements on the session bus (other test programs on the same bus
// announce too). Signals from one sender arrive in order, so once a later announcement has
// arrived, every earlier one has too.
class BusListener : public QObject {
    Q_OBJECT
public:
    // Connects only to didUpdateItems signals whose sender is this connection's own base service,
    // so announcements from other processes on the bus are not counted. Returns false if the
    // connection cannot be made, which the test checks.
    bool listen()
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        return bus.connect(bus.baseService(), QStringLiteral("/com/tallowick/app"),
                                                     QStringLiteral("com.tallowick.app"),
                                                     QStringLiteral("didUpdateItems"), this, SLOT(received()));
    }
    // Raised once per signal received; bus delivery goes through the event loop, so tests read it
    // with QTRY_COMPARE.
    int count = 0;

public Q_SLOTS:
    void received() { ++count; }
};

// QTest runs the private slots in declaration order, calling each X_data before X and running X
// once per row it adds.
class TestClipboardStore : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Data functions run before init() and some read the home folder: point it at the test
    // folder before the first of them, whichever test function runs first.
    void initTestCase() { test::useCleanTestFolders(); }
    // Runs before each test function, so files one test leaves cannot change the next one's
    // results.
    void init() { test::useCleanTestFolders(); }
    void missingFileStartsEmptyAndWritesNothing();
    void loadKeepsOrderAndDropsEmptyClips();
    void legacyKeyIsAdopted_data();
    void legacyKeyIsAdopted();
    void legacyKeyStaysWhenNotUsed();
    void duplicatesFoldByKind_data();
    void duplicatesFoldByKind();
    void newClipsGetTheCurrentTime();
    void foldingDeletesOnlyTheNewFiles();
    void capKeepsTheNewestHundred();
    void capDeletesFilesNoClipStillNeeds();
    void emptyClipsChangeNothing();
    void clearDeletesFilesAndWritesAnEmptyArray();
    void pathsOutsideTheClipsFolderAreNeverDeleted();
    void unreadableFileIsMovedAsideBeforeTheFirstSave_data();
    void unreadableFileIsMovedAsideBeforeTheFirstSave();
    void badClipsAreSkippedAndTheOriginalKept_data();
    void badClipsAreSkippedAndTheOriginalKept();
    void savesReplaceTheFileAtomically();
    void fullDiskKeepsTheSavedHistory();
    void changesAreSignalledAndSavesAnnounced();
    void eachOperationPublishesOnlyItsFinalList_data();
    void eachOperationPublishesOnlyItsFinalList();
    void membersAFlavourFileHoldsAreWrittenOnce_data();
    void membersAFlavourFileHoldsAreWrittenOnce();
    void longTextOfItsOwnIsWrittenOnce();
    void savesLeaveTheLoopFree();
    void unreferencedFlavourFilesAreRemovedAtLoad();
    void linkedClipsFolderIsLeftAlone();
    void movedDataFolderKeepsItsClips();
    void failuresAreLoggedWithTheirReason();
    void whatIsDoneWhileLoadingAppliesToTheLoadedHistory_data();
    void whatIsDoneWhileLoadingAppliesToTheLoadedHistory();
};

void TestClipboardStore::missingFileStartsEmptyAndWritesNothing()
{
    // With no items file the store starts empty and does not create the file; the path check pins
    // items.json directly in the data folder.
    ClipboardStore store;
    QVERIFY(store.items().isEmpty());
    QCOMPARE(ClipboardStore::itemsFilePath(), dataFolder() + QStringLiteral("/items.json"));
    QVERIFY(!QFile::exists(ClipboardStore::itemsFilePath()));
}

void TestClipboardStore::loadKeepsOrderAndDropsEmptyClips()
{
    // One clip of each of three kinds, each with something to keep, so none is dropped at load.
    const QList<ClipItem> kept = {textClip(QStringLiteral("a")), fileClip(QStringLiteral("/x")), otherClip()};
    writeItems(kept);
    // Bytes of the indented file before loading; loading alone must leave them as they are.
    const QByteArray untouched = readFile(ClipboardStore::itemsFilePath());
    QCOMPARE(ClipboardStore().items(), kept);
    QCOMPARE(readFile(ClipboardStore::itemsFilePath()), untouched);

    // Whitespace-only text and an image with no bytes are dropped at load while the order of the
    // rest is kept.
    writeItems({kept[0], textClip(QStringLiteral(" \n\t")), kept[1], kept[2], makeClip(Type::image)});
    ClipboardStore store;
    QCOMPARE(store.items(), kept);
    // The file had five records and now decodes to the three kept, so the store saved the filtered
    // list after loading.
    QCOMPARE(itemsOnDisk(store), kept);
}

void TestClipboardStore::legacyKeyIsAdopted_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("fileExists");
    QTest::newRow("no file") << QByteArray() << false;
    // Truncated JSON: the file exists but cannot be decoded, so the legacy key is still adopted
    // and the file moved aside.
    QTest::newRow("undecodable file") << QByteArray("[{\"id\":") << true;
}

void TestClipboardStore::legacyKeyIsAdopted()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, fileExists);
    // Writes the bytes exactly, not through writeItems, so undecodable contents can be placed.
    if (fileExists)
        QVERIFY(writeFileAtomically(ClipboardStore::itemsFilePath(), file));
    // Adopted as it is: no emptiness filter and no cap.
    QList<ClipItem> legacy = textClips(101);
    // 102 clips, over the cap of 100 and with a whitespace clip at index 1; both stay after
    // adoption.
    legacy.insert(1, textClip(QStringLiteral("  ")));
    UserDefaults::setValue(kLegacyKey, encodeClipItems(legacy));

    ClipboardStore store;
    QCOMPARE(store.items(), legacy);
    QCOMPARE(itemsOnDisk(store), legacy);
    // Polled, because the key may be removed after the constructor returns.
    QTRY_VERIFY(!UserDefaults::contains(kLegacyKey));
    const QStringList aside = asideFiles();
    // The undecodable file goes aside exactly once with its bytes unchanged; with no file nothing
    // is moved.
    QCOMPARE(aside.size(), fileExists ? 1 : 0);
    if (fileExists)
        QCOMPARE(readFile(dataFolder() + QLatin1Char('/') + aside.first()), file);
}

void TestClipboardStore::legacyKeyStaysWhenNotUsed()
{
    // A value that does not decode as clips leaves the store empty, keeps the key and writes no
    // file.
    UserDefaults::setValue(kLegacyKey, QByteArray("not a list of clips"));
    QVERIFY(ClipboardStore().items().isEmpty());
    QVERIFY(UserDefaults::contains(kLegacyKey));
    QVERIFY(!QFile::exists(ClipboardStore::itemsFilePath()));

    // The same encoding stored as a string rather than as bytes is not adopted either, and the key
    // stays.
    UserDefaults::setValue(kLegacyKey, QString::fromUtf8(encodeClipItems(textClips(1))));
    QVERIFY(ClipboardStore().items().isEmpty());
    QVERIFY(UserDefaults::contains(kLegacyKey));

    // A readable file wins; the key is left alone.
    UserDefaults::setValue(kLegacyKey, encodeClipItems(textClips(3)));
    const QList<ClipItem> onDisk = {textClip(QStringLiteral("from the file"))};
    writeItems(onDisk);
    // A readable file takes precedence over the three clips under the key.
    QCOMPARE(ClipboardStore().items(), onDisk);
    QVERIFY(UserDefaults::contains(kLegacyKey));
}

void TestClipboardStore::duplicatesFoldByKind_data()
{
    QTest::addColumn<ClipItem>("first");
    QTest::addColumn<ClipItem>("second");
    QTest::addColumn<bool>("folded");
    // Used by the tilde row: "~/doc.txt" and the home path spelled out must fold.
    const QString home = QDir::homePath();
    // These three clips lack the member their kind is compared by (text with only a flavour, an
    // image with only a path, a file with only a URL), and the rows below expect none of them to
    // fold, even with an identical clip.
    ClipItem noContent = makeClip(Type::text, {{QStringLiteral("public.rtf"), QByteArray("x"), 1}});
    ClipItem noImageBytes = makeClip(Type::image);
    noImageBytes.filePath = QStringLiteral("/pictures/a.png");
    ClipItem noPath = makeClip(Type::file);
    noPath.content = QStringLiteral("file:///a");

    QTest::newRow("same text") << textClip("hello") << textClip("hello") << true;
    // A precomposed é against e followed by a combining acute accent: equal after Unicode
    // canonical normalisation, so they fold.
    QTest::newRow("canonically equal text") << textClip("caf\u00e9") << textClip("cafe\u0301") << true;
    QTest::newRow("text differing in case") << textClip("Hello") << textClip("hello") << false;
    QTest::newRow("text differing in white space") << textClip("a") << textClip("a ") << false;
    QTest::newRow("same url") << textClip("https://x.org/", Type::url) << textClip("https://x.org/", Type::url) << true;
    QTest::newRow("text and url alike") << textClip("https://x.org/") << textClip("https://x.org/", Type::url) << false;
    QTest::newRow("file under a tilde") << fileClip("~/doc.txt") << fileClip(home + "/doc.txt") << true;
    QTest::newRow("file with dots and doubled separators")
        << fileClip("/tmp/a/./b//c.txt") << fileClip("/tmp/a/x/../b/c.txt") << true;
    QTest::newRow("different files") << fileClip("/tmp/a.txt") << fileClip("/tmp/b.txt") << false;
    QTest::newRow("same image bytes") << imageClip("\x89PNG1") << imageClip("\x89PNG1") << true;
    QTest::newRow("different image bytes") << imageClip("\x89PNG1") << imageClip("\x89PNG2") << false;
    // One MiB of equal bytes. The second array is built from constData, which copies the bytes
    // into a separate buffer, so the rows compare contents and not shared data.
    const QByteArray large(1 << 20, '\x42');
    QTest::newRow("same large image") << imageClip(large) << imageClip(QByteArray(large.constData(), large.size()))
                                      << true;
    QTest::newRow("large images one byte apart")
        << imageClip(large) << imageClip(QByteArray(large).replace(10, 1, "x")) << false;
    QTest::newRow("other kind twice") << otherClip() << otherClip() << false;
    QTest::newRow("text without content") << noContent << noContent << false;
    QTest::newRow("image without bytes") << noImageBytes << noImageBytes << false;
    QTest::newRow("file without a path") << noPath << noPath << false;
}

void TestClipboardStore::duplicatesFoldByKind()
{
    QFETCH(ClipItem, first);
    QFETCH(ClipItem, second);
    QFETCH(bool, folded);
    ClipboardStore store;
    // The lambda captures now by reference, so raising now below changes what the store reads as
    // the current time.
    double now = 700000000;
    store.setClock([&now] { return now; });
    store.add(withSource(first, QStringLiteral("First")));
    // Copied before the next add, so it holds the first clip's stored times.
    const ClipItem stored = store.items().first();
    store.add(textClip(QStringLiteral("in between")));
    // Five seconds pass before the second copy, so a fold must show the later time in lastUsedAt.
    now += 5;
    store.add(withSource(second, QStringLiteral("Second")));

    const QList<ClipItem> &items = store.items();
    // When folded the list holds two clips: the first one kept with its id and source, only
    // lastUsedAt set to the later time, and moved ahead of "in between". Otherwise the second clip
    // is in front with its own id and source and the first one sits unchanged at the end.
    if (folded) {
        QCOMPARE(items.size(), 2);
        ClipItem expected = stored;
        expected.lastUsedAt = now;
        QCOMPARE(items[0], expected);
        QCOMPARE(items[1].content, QStringLiteral("in between"));
    } else {
        QCOMPARE(items.size(), 3);
        QCOMPARE(items[0].id, second.id);
        QCOMPARE(items[0].sourceApp, QStringLiteral("Second"));
        QCOMPARE(items[2], stored);
    }
    // In both cases the saved file matches the list in memory.
    QCOMPARE(itemsOnDisk(store), items);
}

void TestClipboardStore::newClipsGetTheCurrentTime()
{
    ClipboardStore store;
    ClipItem clip = textClip(QStringLiteral("a"));
    clip.createdAt = -63114076800; // the watcher's far-past placeholder
    clip.lastUsedAt = -63114076800;
    const double before = now();
    store.add(clip);
    const double after = now();
    const ClipItem &added = store.items().first();
    // The id passes through, while createdAt and lastUsedAt are both replaced by one current time
    // bracketed by before and after.
    QCOMPARE(added.id, clip.id);
    QCOMPARE(added.createdAt, added.lastUsedAt);
    QVERIFY(added.createdAt >= before && added.createdAt <= after);
}

void TestClipboardStore::foldingDeletesOnlyTheNewFiles()
{
    // Two flavour files with equal bytes under different names, so the test can tell which file
    // the fold keeps.
    const ClipFlavor kept = fileFlavor(QStringLiteral("public.html"), "<p>same</p>", QStringLiteral("A.html"));
    const ClipFlavor written = fileFlavor(QStringLiteral("public.html"), "<p>same</p>", QStringLiteral("B.html"));
    ClipboardStore store;
    const ClipItem first = textClip(QStringLiteral("same"), Type::text, {kept});
    store.add(first);
    store.add(textClip(QStringLiteral("other")));
    // Folds into the first clip: only the new clip's file is deleted, and the kept clip still
    // lists its own flavour.
    store.add(textClip(QStringLiteral("same"), Type::text, {written}));
    QCOMPARE(store.items().size(), 2);
    QCOMPARE(store.items()[0].flavors, QList<ClipFlavor>{kept});
    QVERIFY(QFile::exists(flavorPath(kept)));
    QVERIFY(!QFile::exists(flavorPath(written)));

    // Putting a listed clip back (as the history menu does) moves it and keeps its files.
    store.add(store.items()[1]);
    // Trace: after the fold the list is [same, other]; adding items[1] gives [other, same]; adding
    // items[1] again gives [same, other], so the first clip is back in front with its file.
    store.add(store.items()[1]);
    QCOMPARE(store.items()[0].id, first.id);
    QVERIFY(QFile::exists(flavorPath(kept)));
}

void TestClipboardStore::capKeepsTheNewestHundred()
{
    // 150 clips load without trimming: the cap is not applied at load.
    writeItems(textClips(150));
    ClipboardStore store;
    QCOMPARE(store.items().size(), 150);

    // A duplicate at 150 moves t149 to the front and the count stays 150; a fold does not trim.
    store.add(textClip(QStringLiteral("t149")));
    QCOMPARE(store.items().size(), 150);
    QCOMPARE(store.items().first().content, QStringLiteral("t149"));

    // Trace: [new, t149, t0, ..., t148] is 151 clips and is cut to the first 100, so index 99 is
    // t97.
    store.add(textClip(QStringLiteral("new")));
    QCOMPARE(store.items().size(), 100);
    QCOMPARE(store.items()[0].content, QStringLiteral("new"));
    QCOMPARE(store.items()[1].content, QStringLiteral("t149"));
    QCOMPARE(store.items()[99].content, QStringLiteral("t97"));
    QCOMPARE(itemsOnDisk(store), store.items());
}

void TestClipboardStore::capDeletesFilesNoClipStillNeeds()
{
    // own is used only by the last clip; shared is also used by clips[50], which stays within the
    // cap.
    const ClipFlavor own = fileFlavor(QStringLiteral("public.tiff"), "own", QStringLiteral("OWN.tiff"));
    const ClipFlavor shared = fileFlavor(QStringLiteral("public.png"), "shared", QStringLiteral("SHARED.png"));
    QList<ClipItem> clips = textClips(99);
    clips[50].flavors = {shared};
    // 100 clips, with the clip of kind other last, where trimming will drop it.
    clips.append(makeClip(Type::other, {own, shared}));
    writeItems(clips);
    ClipboardStore store;

    // A duplicate at 100 clips drops nothing.
    store.add(textClip(QStringLiteral("t10")));
    QCOMPARE(store.items().size(), 100);
    QCOMPARE(store.items().last().id, clips.last().id);
    QVERIFY(QFile::exists(flavorPath(own)));

    // 101 clips drop the last one: own goes with it, while shared stays because clips[50] still
    // needs it.
    store.add(textClip(QStringLiteral("new")));
    QCOMPARE(store.items().size(), 100);
    QVERIFY(!QFile::exists(flavorPath(own)));
    QVERIFY(QFile::exists(flavorPath(shared)));

    // A clip of kind other put back twice is listed twice; its file stays while either is.
    const ClipItem other = makeClip(Type::other, {fileFlavor(QStringLiteral("x.custom"), "o", QStringLiteral("O"))});
    ClipboardStore fresh;
    // fresh loads what store saved; clear starts it from an empty history.
    fresh.clear();
    fresh.add(other);
    // Clips of kind other never fold, so the same clip with the same id is listed twice and refers
    // to one file.
    fresh.add(other);
    QCOMPARE(fresh.items().size(), 2);
    QCOMPARE(fresh.items()[1].id, other.id);
    // Trace: 2 + 98 = 100 clips; "99th" makes 101, so the older copy is dropped and the other copy
    // is now last, which still keeps the file; "100th" drops that copy too, and the file is
    // deleted.
    for (const ClipItem &clip : textClips(98))
        fresh.add(clip);
    fresh.add(textClip(QStringLiteral("99th")));
    QCOMPARE(fresh.items().last().id, other.id);
    QVERIFY(QFile::exists(flavorPath(other.flavors[0])));
    fresh.add(textClip(QStringLiteral("100th")));
    QVERIFY(fresh.items().last().id != other.id);
    QVERIFY(!QFile::exists(flavorPath(other.flavors[0])));
}

void TestClipboardStore::emptyClipsChangeNothing()
{
    ClipboardStore store;
    QSignalSpy spy(&store, &ClipboardStore::itemsChanged);
    ClipItem empty = textClip(QStringLiteral("  \n"));
    // imageData present but empty still counts as nothing to keep, like whitespace-only text.
    empty.imageData = QByteArray();
    store.add(empty);
    QVERIFY(store.items().isEmpty());
    QCOMPARE(spy.count(), 0);
    QVERIFY(!QFile::exists(ClipboardStore::itemsFilePath()));
}

void TestClipboardStore::clearDeletesFilesAndWritesAnEmptyArray()
{
    const ClipFlavor a = fileFlavor(QStringLiteral("public.tiff"), "a", QStringLiteral("A.tiff"));
    const ClipFlavor b = fileFlavor(QStringLiteral("public.png"), "b", QStringLiteral("B.png"));
    ClipboardStore store;
    store.add(makeClip(Type::other, {a}));
    // The second clip also has an inline text flavour, which has no file to delete.
    store.add(makeClip(Type::other, {b, {QStringLiteral("public.utf8-plain-text"), QByteArray("t"), 1}}));
    store.clear();
    QVERIFY(store.items().isEmpty());
    store.flush();
    // After clear the file holds exactly the compact empty array.
    QCOMPARE(readFile(ClipboardStore::itemsFilePath()), QByteArray("[]"));
    QVERIFY(!QFile::exists(flavorPath(a)));
    QVERIFY(!QFile::exists(flavorPath(b)));
    // The clips folder itself stays in place, only its files go.
    QVERIFY(QFileInfo(clipsFolder()).isDir());
    // A new store reads the cleared file as an empty history.
    QVERIFY(ClipboardStore().items().isEmpty());
}

void TestClipboardStore::pathsOutsideTheClipsFolderAreNeverDeleted()
{
    // A file outside the data folder, a symbolic link to it inside the clips folder, and a file in
    // the data folder beside the clips folder; none may be deleted.
    QTemporaryDir elsewhere;
    const QString outside = elsewhere.filePath(QStringLiteral("mine.txt"));
    QVERIFY(writeFileAtomically(outside, "mine"));
    makePrivateFolder(clipsFolder());
    const QString link = clipsFolder() + QStringLiteral("/link");
    QVERIFY(QFile::link(outside, link));
    const QString beside = dataFolder() + QStringLiteral("/beside.txt");
    QVERIFY(writeFileAtomically(beside, "beside"));
    // Refers to the outside file directly, through the link, and through paths whose .. segments
    // leave the clips folder.
    const QList<QUrl> urls = {QUrl::fromLocalFile(outside), QUrl::fromLocalFile(link),
                              QUrl::fromLocalFile(clipsFolder() + QStringLiteral("/../beside.txt")),
                              QUrl::fromLocalFile(clipsFolder() + QStringLiteral("/../Clips/../../tallowick/beside.txt"))};
    QList<ClipFlavor> flavors;
    for (const QUrl &url : urls)
        flavors.append({QStringLiteral("public.tiff"), url, 4});
    // Two loaded clips and one added clip refer to these paths, so both the fold and clear reach
    // them.
    writeItems({makeClip(Type::other, flavors), makeClip(Type::other, flavors)});

    ClipboardStore store;
    store.add(makeClip(Type::other, flavors));
    store.clear();
    QCOMPARE(readFile(outside), QByteArray("mine"));
    QCOMPARE(readFile(beside), QByteArray("beside"));
    // The link itself also survives, and still points at a file.
    QVERIFY(QFileInfo(link).isSymLink());
}

void TestClipboardStore::unreadableFileIsMovedAsideBeforeTheFirstSave_data()
{
    QTest::addColumn<QByteArray>("contents");
    // When set, a folder occupies the items path and holds a file named inside.
    QTest::addColumn<bool>("folder");
    QTest::newRow("not JSON") << QByteArray("[{\"id\":") << false;
    QTest::newRow("empty file") << QByteArray() << false;
    QTest::newRow("an object") << QByteArray("{}") << false;
    QTest::newRow("a folder in its place") << QByteArray("inside") << true;
}

void TestClipboardStore::unreadableFileIsMovedAsideBeforeTheFirstSave()
{
    QFETCH(QByteArray, contents);
    QFETCH(bool, folder);
    const QString path = ClipboardStore::itemsFilePath();
    // Where contents go: inside the folder, or at the items path itself.
    const QString original = folder ? path + QStringLiteral("/inside") : path;
    QVERIFY(QDir().mkpath(folder ? path : dataFolder()));
    QVERIFY(writeFileAtomically(original, contents));
    test::LogLines log("tallowick.files");

    ClipboardStore store;
    QVERIFY(store.items().isEmpty());
    // Loading alone moves nothing: the original stays where it was until the first save.
    QCOMPARE(readFile(original), contents);
    QVERIFY(asideFiles().isEmpty());

    const QString movedTo = addTwoClipsAndFindTheOriginal(store);
    QVERIFY(!movedTo.isEmpty());
    // Whatever was moved, file or folder with its file, keeps its bytes.
    QCOMPARE(readFile(folder ? movedTo + QStringLiteral("/inside") : movedTo), contents);
    // One line for the load failure with its reason, one for the move with the new path.
    QCOMPARE(log.lines.size(), 2);
    QVERIFY2(log.lines[0].startsWith(QStringLiteral("Clipboard history not loaded: ")), qPrintable(log.lines[0]));
    QCOMPARE(log.lines[1], QStringLiteral("Clipboard history: the unreadable file was moved to ") + movedTo);
    QCOMPARE(itemsOnDisk(store), store.items());
    // A new store loads what the first store saved after the move.
    QCOMPARE(ClipboardStore().items(), store.items());
}

void TestClipboardStore::badClipsAreSkippedAndTheOriginalKept_data()
{
    QTest::addColumn<QList<QByteArray>>("badClips");
    QTest::addColumn<QString>("logged");
    // One fixed id shared by the bad records; they are never kept, so it cannot clash.
    const QByteArray id = R"("id":"6F1C2A3B-4D5E-4F60-8A7B-9C0D1E2F3A4B")";
    // createdAt holds a string where a number is required.
    const QByteArray stringDate = "{" + id + R"(,"type":"text","content":"secret clip text","createdAt":"yesterday",)"
                                  R"("lastUsedAt":1,"flavors":[]})";
    const QString numberReason = QStringLiteral("The data couldn't be read because the member \"createdAt\" is not a number.");
    QTest::newRow("createdAt as a string")
        << QList<QByteArray>{stringDate} << QStringLiteral("1 unreadable record skipped (the first: %1)").arg(numberReason);
    QTest::newRow("no flavours")
        << QList<QByteArray>{"{" + id + R"(,"type":"text","createdAt":1,"lastUsedAt":1})"}
        << QStringLiteral("1 unreadable record skipped (the first: The data couldn't be read because the member "
                          "\"flavors\" is missing.)");
    // The record is a string, not an object; the reason names the member "clip".
    QTest::newRow("not an object")
        << QList<QByteArray>{"\"secret clip text\""}
        << QStringLiteral("1 unreadable record skipped (the first: The data couldn't be read because the member "
                          "\"clip\" is not an object.)");
    // Two bad records: the count is two and the message gives the first record's reason.
    QTest::newRow("two bad clips")
        << QList<QByteArray>{stringDate, "[]"}
        << QStringLiteral("2 unreadable records skipped (the first: %1)").arg(numberReason);
}

void TestClipboardStore::badClipsAreSkippedAndTheOriginalKept()
{
    QFETCH(QList<QByteArray>, badClips);
    QFETCH(QString, logged);
    // The bad clips sit among 49 good ones; one may have left a flavour file.
    const QList<ClipItem> good = textClips(49);
    QJsonArray array = QJsonDocument::fromJson(encodeClipItems(good)).array();
    // Trace: the first bad record goes to index 10 and the second to index 30, counted after the
    // first insert.
    for (qsizetype i = 0; i < badClips.size(); ++i)
        array.insert(10 + 20 * i, QJsonDocument::fromJson("[" + badClips[i] + "]").array().first());
    const QByteArray contents = QJsonDocument(array).toJson();
    const QString path = ClipboardStore::itemsFilePath();
    QVERIFY(writeFileAtomically(path, contents));
    // A flavour file named like the store's own that no good clip refers to; a bad record might,
    // so it must survive the load.
    const ClipFlavor leftOver = fileFlavor(QStringLiteral("public.png"), "png",
                                           QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + ".png");
    test::LogLines log("tallowick.files");

    ClipboardStore store;
    // Only the good clips load, in their order, and the file itself is not rewritten.
    QCOMPARE(store.items(), good);
    QCOMPARE(readFile(path), contents);
    QVERIFY(QFileInfo::exists(flavorPath(leftOver)));
    QVERIFY(asideFiles().isEmpty());
    // Nothing is logged at load; the message waits for the save that moves the original.
    QCOMPARE(log.lines, QStringList());

    const QString movedTo = addTwoClipsAndFindTheOriginal(store);
    QVERIFY(!movedTo.isEmpty());
    QCOMPARE(readFile(movedTo), contents);
    QCOMPARE(log.lines, QStringList{QStringLiteral("Clipboard history: %1; the original file was moved to %2").arg(logged, movedTo)});
    // 49 good clips plus the two added make 51; the bad records are gone.
    QCOMPARE(store.items().size(), 51);
    store.flush();
    QCOMPARE(ClipboardStore().items(), store.items());
}

void TestClipboardStore::savesReplaceTheFileAtomically()
{
    ClipboardStore store;
    store.add(textClip(QStringLiteral("first")));
    store.flush();
    const QString path = ClipboardStore::itemsFilePath();

    // Someone reading the file at any moment finds the old or the new history, never none.
    std::atomic<bool> done = false;
    std::atomic<int> missing = 0;
    // Spins until done, counting each check that finds no file at the path.
    std::thread reader([&] {
        while (!done) {
            if (!QFileInfo::exists(path))
                ++missing;
        }
    });
    // Each of the 300 adds brings a save, so the reader races many replacements.
    for (const ClipItem &clip : textClips(300))
        store.add(clip);
    done = true;
    reader.join();
    QCOMPARE(missing.load(), 0);

    QCOMPARE(itemsOnDisk(store), store.items());
    // Hidden files are listed too, so no temporary file is left beside items.json.
    QCOMPARE(QDir(dataFolder()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("items.json")});
    // Qt's permission flags keep one hex digit each for user, group and others; the file must
    // allow only reading and writing by the user.
    QCOMPARE(QFileInfo(path).permissions() & 0x0777, QFileDevice::Permissions(0x0600));
    // The data folder must allow only its user, with read, write and search.
    QCOMPARE(QFileInfo(dataFolder()).permissions() & 0x0777, QFileDevice::Permissions(0x0700));
}

void TestClipboardStore::fullDiskKeepsTheSavedHistory()
{
    writeItems(textClips(3));
    const QString path = ClipboardStore::itemsFilePath();
    const QByteArray saved = readFile(path);
    ClipboardStore store;
    // 17 characters repeated 100 times is 1700 bytes, more than the 1024-byte limit below.
    const QString secret = QStringLiteral("secret clip text ").repeated(100);
    test::LogLines log("tallowick.files");
    {
        // The limit lasts only for this scope, and the save is flushed inside it.
        test::FileSizeLimit limit(1024);
        QVERIFY(limit.active());
        store.add(textClip(secret));
        store.flush();
    }
    // The failed save leaves the earlier file as it was.
    QCOMPARE(readFile(path), saved);
    // The message names the path and the system text for EFBIG; exact equality also proves the
    // clip text is absent.
    QCOMPARE(log.lines, QStringList{QStringLiteral("Clipboard history not saved: cannot write %1: %2")
                                        .arg(path, QString::fromLocal8Bit(std::strerror(EFBIG)))});
    // A new store still finds the three saved clips.
    QCOMPARE(ClipboardStore().items().size(), 3);
}

void TestClipboardStore::changesAreSignalledAndSavesAnnounced()
{
    BusListener bus;
    // Listening starts before the store exists, so no announcement is missed.
    QVERIFY(bus.listen());
    ClipboardStore store;
    QSignalSpy spy(&store, &ClipboardStore::itemsChanged);

    store.add(textClip(QStringLiteral("a")));
    QVERIFY(!spy.isEmpty());
    QCOMPARE(spy.last().at(0).value<QList<ClipItem>>(), store.items());
    // The first add publishes the list once the save is announced.
    QTRY_COMPARE(bus.count, 1);

    // A duplicate moves the older clip: the list is published and the file announced again.
    store.add(textClip(QStringLiteral("b")));
    store.flush();
    spy.clear();
    store.add(textClip(QStringLiteral("a")));
    QVERIFY(!spy.isEmpty());
    QCOMPARE(spy.last().at(0).value<QList<ClipItem>>(), store.items());
    QCOMPARE(store.items()[0].content, QStringLiteral("a"));
    QTRY_COMPARE(bus.count, 3);

    // A save that fails announces nothing: a folder stands where the file goes.
    QVERIFY(QFile::remove(ClipboardStore::itemsFilePath()));
    QVERIFY(QDir().mkpath(ClipboardStore::itemsFilePath()));
    store.add(textClip(QStringLiteral("c")));
    // The list still changes in memory while the file cannot be written.
    QCOMPARE(store.items().size(), 3);
    // The failed save is flushed here, and the count stays at 3.
    store.flush();
    // The folder is removed so the save after clear can succeed.
    QVERIFY(QDir().rmdir(ClipboardStore::itemsFilePath()));

    spy.clear();
    store.clear();
    // clear publishes exactly once, with an empty list.
    QCOMPARE(spy.count(), 1);
    QVERIFY(spy.last().at(0).value<QList<ClipItem>>().isEmpty());
    QTRY_COMPARE(bus.count, 4);
    // Waits so that any announcement arriving late would be counted; none does.
    QTest::qWait(100);
    QCOMPARE(bus.count, 4);
}

void TestClipboardStore::eachOperationPublishesOnlyItsFinalList_data()
{
    QTest::addColumn<int>("historySize");
    QTest::addColumn<QString>("added"); // a null text clears instead
    QTest::addColumn<QStringList>("published");
    QStringList oldest99;
    // t0 to t98: what stays after the cap when a new or moved clip takes the front.
    for (int i = 0; i < 99; ++i)
        oldest99.append(QStringLiteral("t%1").arg(i));
    QTest::newRow("new clip") << 2 << QStringLiteral("new") << QStringList{"new", "t0", "t1"};
    // t2 among t0, t1, t2 moves to the front; the others keep their order.
    QTest::newRow("duplicate moves to the front") << 3 << QStringLiteral("t2") << QStringList{"t2", "t0", "t1"};
    // 100 clips plus new make 101, cut to new followed by t0 to t98.
    QTest::newRow("new clip past the cap") << 100 << QStringLiteral("new") << QStringList{"new"} + oldest99;
    // t99 already at the cap folds to the front; nothing new is added, so the count stays 100.
    QTest::newRow("duplicate at the cap") << 100 << QStringLiteral("t99") << QStringList{"t99"} + oldest99;
    QTest::newRow("clear") << 3 << QString() << QStringList{};
}

void TestClipboardStore::eachOperationPublishesOnlyItsFinalList()
{
    QFETCH(int, historySize);
    QFETCH(QString, added);
    QFETCH(QStringList, published);
    writeItems(textClips(historySize));
    ClipboardStore store;
    QSignalSpy spy(&store, &ClipboardStore::itemsChanged);
    if (added.isNull())
        store.clear();
    else
        store.add(textClip(added));

    // One emission per operation, even when a fold or the cap changes the list in several steps.
    QCOMPARE(spy.count(), 1);
    QStringList contents;
    for (const ClipItem &clip : spy.first().at(0).value<QList<ClipItem>>())
        contents.append(clip.content.value_or(QString()));
    QCOMPARE(contents, published);
    QCOMPARE(spy.first().at(0).value<QList<ClipItem>>(), store.items());
}

void TestClipboardStore::membersAFlavourFileHoldsAreWrittenOnce_data()
{
    // Flavours named "file:<type>" are kept in files of the clips folder by the test itself.
    QTest::addColumn<ClipItem>("clip");
    // imageInline tells whether imageData stays in the JSON record; contentInline does the same
    // for content.
    QTest::addColumn<bool>("imageInline");
    QTest::addColumn<bool>("contentInline");
    // The TIFF and PNG test images are several hundred thousand bytes each, and the text is 6
    // characters repeated 40000 times, 240000 characters.
    const QByteArray tiff = QByteArray("II*\0", 4) + QByteArray(300000, '\x7f');
    const QByteArray png = QByteArray("\x89PNG", 4) + QByteArray(200000, '\x01');
    const QString text = QStringLiteral("Gr\u00fc\u00dfe ").repeated(40000);
    // Builds an inline flavour carrying the bytes and their size; rows prefix its type with
    // "file:" to have it written to a file.
    const auto flavor = [](const char *uti, const QByteArray &bytes) {
        return ClipFlavor{QString::fromLatin1(uti), bytes, bytes.size()};
    };
    const auto image = [](const QByteArray &bytes, const QList<ClipFlavor> &flavors) {
        ClipItem clip = makeClip(Type::image, flavors);
        clip.imageData = bytes;
        return clip;
    };

    QTest::newRow("screenshot") << image(tiff, {flavor("file:public.tiff", tiff)}) << false << true;
    QTest::newRow("PNG") << image(png, {flavor("file:public.png", png)}) << false << true;
    // The TIFF file still matches the bytes when a PNG flavour is listed before it, so imageData
    // is left out.
    QTest::newRow("TIFF comes before an earlier PNG")
        << image(tiff, {flavor("file:public.png", png), flavor("file:public.tiff", tiff)}) << false << true;
    // The bytes equal the PNG file, yet with a TIFF flavour also present the expected result keeps
    // them inline.
    QTest::newRow("bytes of a later image flavour")
        << image(png, {flavor("file:public.png", png), flavor("file:public.tiff", tiff)}) << true << true;
    // The file differs from imageData in byte 9, so the bytes stay inline.
    QTest::newRow("bytes unlike the file")
        << image(tiff, {flavor("file:public.tiff", QByteArray(tiff).replace(9, 1, "x"))}) << true << true;
    // An inline flavour holds no file, so the image stays in the record.
    QTest::newRow("small inline flavour") << image(png, {flavor("public.png", png)}) << true << true;
    ClipItem imageFile = image(tiff, {flavor("file:public.tiff", tiff)});
    imageFile.filePath = QStringLiteral("/pictures/shot.tiff");
    imageFile.content = QStringLiteral("file:///pictures/shot.tiff");
    // An image that came from a file keeps its bytes inline even though a flavour file matches
    // them.
    QTest::newRow("image file") << imageFile << true << true;

    // In every text row content is left out of the record: either a flavour file holds it, or, as
    // longTextOfItsOwnIsWrittenOnce shows, it is written to a file of its own.
    QTest::newRow("long text") << textClip(text, Type::text, {flavor("file:public.utf8-plain-text", text.toUtf8())})
                               << true << false;
    const QString url = QStringLiteral("https://example.org/?q=") + QString(130000, u'a');
    QTest::newRow("url") << textClip(url, Type::url, {flavor("file:public.utf8-plain-text", url.toUtf8())}) << true
                         << false;
    QTest::newRow("text unlike its flavour")
        << textClip(text + QLatin1Char('.'), Type::text, {flavor("file:public.utf8-plain-text", text.toUtf8())})
        << true << false;
    QTest::newRow("text from an HTML file flavour")
        << textClip(text, Type::text, {flavor("file:public.html", text.toUtf8())}) << true << false;
    QTest::newRow("inline plain text")
        << textClip(text, Type::text, {flavor("public.utf8-plain-text", text.toUtf8())}) << true << false;
}

void TestClipboardStore::membersAFlavourFileHoldsAreWrittenOnce()
{
    QFETCH(ClipItem, clip);
    QFETCH(bool, imageInline);
    QFETCH(bool, contentInline);
    // Flavours marked "file:" are written as files under uppercase UUID names; mid(5) drops the
    // five-character prefix.
    for (ClipFlavor &flavor : clip.flavors) {
        if (flavor.uti.startsWith(QLatin1String("file:"))) {
            flavor = fileFlavor(flavor.uti.mid(5), std::get<QByteArray>(flavor.bytes),
                                QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
        }
    }
    ClipboardStore store;
    store.add(clip);
    // The next clip pushes the clip under test to index 1 of the saved array.
    store.add(textClip(QStringLiteral("next")));
    store.flush();

    const QJsonObject written = QJsonDocument::fromJson(readFile(ClipboardStore::itemsFilePath())).array()[1].toObject();
    // The key is present only if the clip has image data and the row expects it inline.
    QCOMPARE(written.contains(QStringLiteral("imageData")), clip.imageData && imageInline);
    QCOMPARE(written.contains(QStringLiteral("content")), clip.content && contentInline);
    // Image bytes a flavour file holds are not kept in memory either, neither now nor once loaded.
    const auto leftInFile = [](const ClipItem &kept) { return kept.imageData && kept.imageData->flavorFile(); };
    QCOMPARE(leftInFile(store.items().at(1)), clip.imageData && !imageInline);
    QCOMPARE(leftInFile(ClipboardStore().items().at(1)), clip.imageData && !imageInline);
    // Image bytes held only by the flavour file still compare equal to the clip's bytes.
    QCOMPARE(store.items().at(1).imageData, clip.imageData);
    QCOMPARE(ClipboardStore().items(), store.items());

    // A file written with every member inline loads as it is and is then written the short way.
    writeItems(store.items());
    ClipboardStore inlineLoaded;
    QCOMPARE(inlineLoaded.items(), store.items());
    inlineLoaded.add(textClip(QStringLiteral("last")));
    inlineLoaded.flush();
    // After adding "last" the clip under test sits at index 2.
    const QJsonObject rewritten = QJsonDocument::fromJson(readFile(ClipboardStore::itemsFilePath())).array()[2].toObject();
    // Saving again writes the same record as the first save did.
    QCOMPARE(rewritten, written);
}

// The text taken from a large HTML clip, which no flavour file holds, is written to a file of its
// own once, also for a history an earlier version wrote with the text inline; the history file then
// leaves it out, the text loads back from its file, and the file goes with its clip.
void TestClipboardStore::longTextOfItsOwnIsWrittenOnce()
{
    // About 240000 characters, large enough to be written to a file of its own.
    const QString text = QStringLiteral("Gr\u00fc\u00dfe ").repeated(40000);
    const QString html = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".html");
    const ClipItem page = textClip(text, Type::text, {fileFlavor(QStringLiteral("public.html"), "<p>page</p>", html)});
    // writeItems puts the text inline in the file, and the store loads it as it is.
    writeItems({page});
    ClipboardStore store;
    QCOMPARE(store.items(), QList<ClipItem>{page});
    store.add(textClip(QStringLiteral("next")));
    store.flush();

    const QByteArray file = readFile(ClipboardStore::itemsFilePath());
    // Under 2000 bytes, so the long text cannot be in the file.
    QCOMPARE_LT(file.size(), 2000);
    const QJsonObject written = QJsonDocument::fromJson(file).array()[1].toObject();
    QVERIFY(!written.contains(QStringLiteral("content")));
    // contentFile holds a file URL; toLocalFile turns it back into a path.
    const QString textFile = QUrl(written.value(QStringLiteral("contentFile")).toString()).toLocalFile();
    QCOMPARE(readFile(textFile), text.toUtf8());
    QCOMPARE(ClipboardStore().items(), store.items());

    store.clear();
    // Clearing removes the text's file along with its clip.
    QVERIFY(!QFileInfo::exists(textFile));
}

// A save, however large the history, costs the main thread nothing worth a frame: the text is
// written and synced on the store's own thread. The last save is written before the store goes.
void TestClipboardStore::savesLeaveTheLoopFree()
{
    // 20 characters repeated 2097152 times, about 40 million characters, so a save on the main
    // thread would show as a long gap.
    const QString text = QStringLiteral("a long page of text ").repeated(2 * 1024 * 1024);
    const QString html = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".html");
    writeItems({textClip(text, Type::text, {fileFlavor(QStringLiteral("public.html"), "<p>page</p>", html)})});
    {
        ClipboardStore store;
        QCOMPARE(store.items().size(), 1);
        // Measures gaps in the main loop on the thread's CPU clock while the adds save.
        test::LoopMonitor loop(test::LoopMonitor::Clock::threadCpu);
        store.add(textClip(QStringLiteral("copied")));
        store.add(textClip(QStringLiteral("copied again")));
        // The 50 ms bound is checked only where loopStallBoundsApply allows it.
        if (test::loopStallBoundsApply())
            QVERIFY2(loop.longestGapMs() < 50, QByteArray::number(loop.longestGapMs()));
    }
    // The store went out of scope just after the second add; a new store reading "copied again"
    // first shows that the last save finished before destruction.
    QCOMPARE(ClipboardStore().items().first().content, QStringLiteral("copied again"));
}

void TestClipboardStore::unreferencedFlavourFilesAreRemovedAtLoad()
{
    // Names shaped like the store's flavour files: an uppercase UUID with an optional extension.
    const auto storeName = [](const QString &extension) {
        return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + extension;
    };
    const ClipFlavor kept = fileFlavor(QStringLiteral("public.tiff"), "kept", storeName(QStringLiteral(".tiff")));
    QStringList leftOver;
    // Left-over files with .png, .html or no extension; nothing refers to them, so load deletes
    // them.
    for (const QString &extension : {QStringLiteral(".png"), QStringLiteral(".html"), QString()})
        leftOver.append(flavorPath(fileFlavor(QStringLiteral("x"), "left", storeName(extension))));
    QStringList others;
    // Not store-shaped names: a plain name, a lowercase UUID, a .tiff.bak and a .exe ending. All
    // of them must be kept.
    for (const QString &name : {QStringLiteral("notes.txt"), storeName(QString()).toLower() + QStringLiteral(".png"),
                                storeName(QStringLiteral(".tiff.bak")), storeName(QStringLiteral(".exe"))})
        others.append(flavorPath(fileFlavor(QStringLiteral("x"), "mine", name)));
    QTemporaryDir elsewhere;
    const QString target = elsewhere.filePath(QStringLiteral("target.png"));
    QVERIFY(writeFileAtomically(target, "target"));
    // A symbolic link, a folder and a FIFO, each under a store-shaped name; load must leave each
    // of them.
    const QString link = clipsFolder() + QLatin1Char('/') + storeName(QStringLiteral(".png"));
    QVERIFY(QFile::link(target, link));
    const QString folder = clipsFolder() + QLatin1Char('/') + storeName(QString());
    QVERIFY(QDir().mkpath(folder));
    const QString fifo = clipsFolder() + QLatin1Char('/') + storeName(QStringLiteral(".png"));
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);

    // An unreadable history may still refer to them: nothing is touched.
    QVERIFY(writeFileAtomically(ClipboardStore::itemsFilePath(), "[{"));
    // A temporary store, constructed and destroyed at once, loads the unreadable file.
    ClipboardStore{};
    for (const QString &path : leftOver)
        QVERIFY(QFileInfo::exists(path));

    writeItems({makeClip(Type::other, {kept})});
    ClipboardStore store;
    QCOMPARE(readFile(flavorPath(kept)), QByteArray("kept"));
    // Once a readable history is loaded, the unreferenced store-named files are gone.
    for (const QString &path : leftOver)
        QVERIFY2(!QFileInfo::exists(path), qPrintable(path));
    for (const QString &path : others)
        QCOMPARE(readFile(path), QByteArray("mine"));
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(readFile(target), QByteArray("target"));
    QVERIFY(QFileInfo(folder).isDir());
    QVERIFY(QFileInfo::exists(fifo));
}

void TestClipboardStore::linkedClipsFolderIsLeftAlone()
{
    // A link in the place of the clips folder, to a folder with files named as flavour files: one
    // a clip refers to through the link, one that nothing refers to.
    QTemporaryDir elsewhere;
    // Named like a flavour file and referred to by a clip through the linked folder.
    const QString referencedName = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + ".png";
    const QString referenced = elsewhere.filePath(referencedName);
    // Named like a flavour file with no extension and referred to by nothing.
    const QString unreferenced = elsewhere.filePath(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    QVERIFY(writeFileAtomically(referenced, "referenced"));
    QVERIFY(writeFileAtomically(unreferenced, "unreferenced"));
    // The clips folder itself is a symbolic link to the temporary folder.
    QVERIFY(QFile::link(elsewhere.path(), clipsFolder()));
    const QUrl throughLink = QUrl::fromLocalFile(clipsFolder() + QLatin1Char('/') + referencedName);
    writeItems({makeClip(Type::other, {{QStringLiteral("public.png"), throughLink, 10}})});
    test::LogLines log("tallowick.files");

    ClipboardStore store;
    // Loading sweeps nothing through the link.
    QCOMPARE(readFile(unreferenced), QByteArray("unreferenced"));
    store.clear();
    // clear does not delete the referenced file through the link either.
    QCOMPARE(readFile(referenced), QByteArray("referenced"));
    QVERIFY(QFileInfo(clipsFolder()).isSymLink());
    // The skipped sweep is logged once, naming the clips folder.
    QCOMPARE(log.lines, QStringList{QStringLiteral("Flavour files not swept: %1 is a symbolic link").arg(clipsFolder())});
}

// A data folder copied under another home (a new path, a backup restored elsewhere) names its
// files by their old place. The copy's own files are read, none is swept, and the old place is
// neither read nor touched.
void TestClipboardStore::movedDataFolderKeepsItsClips()
{
    const auto storeName = [](const QString &extension) {
        return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + extension;
    };
    // Image bytes a flavour file will hold, so the clip's image is left out of the record.
    const QByteArray png = QByteArray("\x89PNG", 4) + QByteArray(200000, '\x01');
    ClipItem screenshot = makeClip(Type::image, {fileFlavor(QStringLiteral("public.png"), png, storeName(".png"))});
    screenshot.imageData = png;
    const QString text = QStringLiteral("Gr\u00fc\u00dfe ").repeated(40000);
    // Long text with an HTML flavour file; the text goes to a file of its own, making three files
    // with the PNG.
    const ClipItem page =
        textClip(text, Type::text, {fileFlavor(QStringLiteral("public.html"), "<p>page</p>", storeName(".html"))});
    {
        ClipboardStore store;
        store.add(screenshot);
        store.add(page);
        store.flush();
    }
    const QString oldFolder = dataFolder();
    const QStringList names = QDir(clipsFolder()).entryList(QDir::Files);
    QCOMPARE(names.size(), 3);

    QTemporaryDir newHome;
    // Changing HOME moves the data folder; the copied items file still names files by their old
    // paths.
    qputenv("HOME", newHome.path().toLocal8Bit());
    QVERIFY(dataFolder() != oldFolder);
    makePrivateFolder(clipsFolder());
    QVERIFY(QFile::copy(oldFolder + QStringLiteral("/items.json"), ClipboardStore::itemsFilePath()));
    for (const QString &name : names) {
        QVERIFY(QFile::copy(oldFolder + QStringLiteral("/Clips/") + name, clipsFolder() + QLatin1Char('/') + name));
        // Each file at the old place gets marker bytes, so reading or deleting the old place would
        // show.
        QVERIFY(writeFileAtomically(oldFolder + QStringLiteral("/Clips/") + name, "the old place"));
    }

    ClipboardStore moved;
    QCOMPARE(moved.items().size(), 2);
    // The text and HTML come from the copies in the new clips folder.
    QCOMPARE(moved.items().at(0).content, text);
    QCOMPARE(moved.items().at(0).textRepresentations().html.value_or(QString()), QStringLiteral("<p>page</p>"));
    QCOMPARE(moved.items().at(1).imageData.value_or(ImageBytes()).read().value_or(QByteArray()), png);
    // Load sweeps none of the copies.
    QCOMPARE(QDir(clipsFolder()).entryList(QDir::Files), names);

    moved.clear();
    // clear deletes the copies in the new folder, while the old place keeps its marker bytes.
    QVERIFY(QDir(clipsFolder()).entryList(QDir::Files).isEmpty());
    for (const QString &name : names)
        QCOMPARE(readFile(oldFolder + QStringLiteral("/Clips/") + name), QByteArray("the old place"));
}

void TestClipboardStore::failuresAreLoggedWithTheirReason()
{
    const QString path = ClipboardStore::itemsFilePath();
    const QString secret = QStringLiteral("secret clip text");
    // A record whose id is not a UUID and that carries clip text.
    QVERIFY(writeFileAtomically(path, R"([{"id":"not a uuid","content":"secret clip text"}])"));
    test::LogLines log("tallowick.files");
    ClipboardStore store;
    // The load logs nothing; the message comes with the first save.
    QCOMPARE(log.lines, QStringList());
    store.add(textClip(QStringLiteral("first")));
    store.flush();
    // The single line names the count, the reason and the folder the original moved to.
    QCOMPARE(log.lines, QStringList{QStringLiteral("Clipboard history: 1 unreadable record skipped (the first: The data "
                                                   "couldn't be read because \"id\" is not a valid UUID.); the original "
                                                   "file was moved to %1/%2")
                                        .arg(dataFolder(), asideFiles().value(0))});

    // A folder in the place of the file: the write fails.
    log.lines.clear();
    // The file is replaced by a folder of the same name.
    QVERIFY(QFile::remove(path));
    QVERIFY(QDir().mkpath(path));
    store.add(textClip(secret));
    store.flush();
    QCOMPARE(log.lines.size(), 1);
    // Starts with "cannot create" and the path; the system reason follows.
    QVERIFY2(log.lines[0].startsWith(QStringLiteral("Clipboard history not saved: cannot create %1: ").arg(path)),
             qPrintable(log.lines[0]));
    // The failure message must not contain the clip's text.
    QVERIFY(!log.lines[0].contains(secret));
}

void TestClipboardStore::whatIsDoneWhileLoadingAppliesToTheLoadedHistory_data()
{
    // "<clear>" clears; any other text is copied, "new" with its text in a flavour file.
    QTest::addColumn<QStringList>("done");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QList<int>>("loadedAt"); // the expected index of each loaded clip kept, or -1
    // Trace: loaded [t0, t1, t2, image]; "new" goes in front giving [new, t0, t1, t2, image]; t1
    // then moves, giving [t1, new, t0, t2, image], so t0 is at 2, t1 at 0, t2 at 3 and the image
    // at 4.
    QTest::newRow("copies") << QStringList{"new", "t1"} << QStringList{"t1", "new", "t0", "t2", ""}
                            << QList<int>{2, 0, 3, 4};
    // t0 applies to the loaded history and clear then empties it; new and t1 are added afterwards,
    // so no loaded clip remains.
    QTest::newRow("clear, then a copy") << QStringList{"t0", "<clear>", "new", "t1"} << QStringList{"t1", "new"}
                                        << QList<int>{-1, -1, -1, -1};
}

// Loaded on a worker, the history is empty until the file is read; what is copied or cleared
// meanwhile then applies to the loaded history in order: a new clip goes in front, a copy of a
// loaded clip moves that one, nothing is lost or doubled, and one change is published.
void TestClipboardStore::whatIsDoneWhileLoadingAppliesToTheLoadedHistory()
{
    QFETCH(QStringList, done);
    QFETCH(QStringList, expected);
    QFETCH(QList<int>, loadedAt);
    // A screenshot of 32 MB in a flavour file: its key is read from the file, which takes a while.
    const QByteArray tiff = QByteArray("II*\0", 4) + QByteArray(32 * 1024 * 1024, '\x5a');
    ClipItem shot = imageClip(tiff);
    shot.flavors = {fileFlavor(QStringLiteral("public.tiff"), tiff, QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper())};
    QList<ClipItem> history = textClips(3);
    history.append(shot);
    writeItems(history);

    // Loads on a worker thread; the constructor returns before the file is read.
    ClipboardStore store(ClipboardStore::Loading::onWorker);
    QSignalSpy changes(&store, &ClipboardStore::itemsChanged);
    QString newFile;
    for (const QString &step : done) {
        if (step == QLatin1String("<clear>")) {
            store.clear();
        } else if (step == QLatin1String("new")) {
            const QByteArray text = QByteArray(200000, 'n');
            const ClipFlavor flavor = fileFlavor(QStringLiteral("public.utf8-plain-text"), text,
                                                 QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
            newFile = flavorPath(flavor);
            store.add(textClip(QStringLiteral("new"), Type::text, {flavor}));
        } else {
            store.add(textClip(step));
        }
    }
    // Every step has run and the history is still empty and unloaded.
    QVERIFY(!store.isLoaded());
    QVERIFY(store.items().isEmpty());
    // Waits up to the test deadline for the worker to finish.
    QTRY_VERIFY_WITH_TIMEOUT(store.isLoaded(), test::testDeadlineMs(60000));

    QStringList contents;
    for (const ClipItem &clip : store.items())
        contents.append(clip.content.value_or(QString()));
    QCOMPARE(contents, expected);
    for (qsizetype i = 0; i < history.size(); ++i) {
        if (loadedAt[i] >= 0)
            QCOMPARE(store.items().at(loadedAt[i]).id, history[i].id);
    }
    // The steps and the load together publish a single change.
    QCOMPARE(changes.size(), 1);
    // The screenshot's file survives only when the screenshot is kept: five clips in the first
    // row, two in the second.
    QCOMPARE(QFileInfo::exists(flavorPath(shot.flavors.first())), expected.size() > 2);
    // The file of the clip added after the clear is kept.
    QVERIFY(QFileInfo::exists(newFile));
    store.flush();
    QCOMPARE(ClipboardStore().items(), store.items());
}

// Runs the test object in a QCoreApplication, whose event loop QTRY and the bus signals need.
QTEST_GUILESS_MAIN(TestClipboardStore)
#include "tst_clipboardstore.moc"
