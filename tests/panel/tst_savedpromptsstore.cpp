/*
 * Tests SavedPromptsStore against the UserDefaults value under "SavedPrompts.v1". Most cases seed
 * that value directly, run one operation on a new store, and read the result back through another
 * new store, so the checks depend on the saved value rather than on one instance's state. A
 * PostCounter counts the store's change posts and, during each post, reads the list through yet
 * another store, which shows what an observer sees at that moment. A value that is not a list of
 * strings reads as empty; writing over it first copies it to a timestamped side key, while
 * operations that write nothing leave it in place.
 */
#include "panel/SavedPromptsStore.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "support/PostCounter.h"
#include "support/TestFolders.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace tallowick;

namespace {

// The key the list is saved under; side keys begin with it.
const QString kKey = QStringLiteral("SavedPrompts.v1");

// Counts the store's posts and keeps the list an observer reads at the last one.
struct PostCounter : test::PostCounter {
    // The callback runs at each post and replaces seen, reading through a new store as an observer
    // would.
    PostCounter()
        : test::PostCounter(QStringLiteral("SavedPromptsStore.didChange"),
                            [this] { seen = SavedPromptsStore().prompts(); })
    {
    }
    QStringList seen;
};

// The keys of the settings file that start like the list's key but are not it.
QStringList keysAside()
{
    // Writes pending values to the settings file before the file is read directly.
    UserDefaults::sync();
    QFile file(UserDefaults::filePath());
    // A settings file that cannot be opened gives no side keys.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList keys;
    // Text that does not parse as a JSON object gives an empty object, so no keys.
    for (const QString &key : QJsonDocument::fromJson(file.readAll()).object().keys()) {
        // A key such as the list's key followed by ".unreadable-" and a stamp counts; the list's
        // own key does not.
        if (key.startsWith(kKey) && key != kKey)
            keys.append(key);
    }
    return keys;
}

} // namespace

class TestSavedPromptsStore : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { test::useCleanTestFolders(); }
    void readsOnlyAListOfStrings_data();
    void readsOnlyAListOfStrings();
    void addMovesOrInsertsAtTheFront_data();
    void addMovesOrInsertsAtTheFront();
    void removeTakesOnlyIndicesInTheList_data();
    void removeTakesOnlyIndicesInTheList();
    void update_data();
    void update();
    void clearStoresAnEmptyListAndPosts();
    void twoStoresAgree();
    void anUnreadableValueIsKeptAsideBeforeItIsReplaced_data();
    void anUnreadableValueIsKeptAsideBeforeItIsReplaced();
    void operationsThatWriteNothingKeepAnUnreadableValue();
};

void TestSavedPromptsStore::readsOnlyAListOfStrings_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QStringList>("prompts");
    QTest::newRow("absent") << QVariant() << QStringList();
    QTest::newRow("strings in order") << QVariant(QVariantList{"b", "a", "c"}) << QStringList{"b", "a", "c"};
    QTest::newRow("empty list") << QVariant(QVariantList{}) << QStringList();
    // A single non-string element makes the whole value unreadable, so the result is an empty list
    // and not the strings around it.
    QTest::newRow("a number among strings") << QVariant(QVariantList{"a", 42, "b"}) << QStringList();
    QTest::newRow("a boolean") << QVariant(QVariantList{"a", true}) << QStringList();
    QTest::newRow("a nested list") << QVariant(QVariantList{"a", QVariantList{"b"}}) << QStringList();
    // A lone string or a map is not a list and also reads as empty.
    QTest::newRow("a single string") << QVariant(QStringLiteral("a")) << QStringList();
    QTest::newRow("a map") << QVariant(QVariantMap{{"a", "b"}}) << QStringList();
}

void TestSavedPromptsStore::readsOnlyAListOfStrings()
{
    QFETCH(QVariant, stored);
    QFETCH(QStringList, prompts);
    // The "absent" row writes nothing, so the key is missing altogether.
    if (stored.isValid())
        UserDefaults::setValue(kKey, stored);
    QCOMPARE(SavedPromptsStore().prompts(), prompts);
    // The same after a round trip through the settings file.
    UserDefaults::sync();
    QCOMPARE(SavedPromptsStore().prompts(), prompts);
}

void TestSavedPromptsStore::addMovesOrInsertsAtTheFront_data()
{
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("after");
    // add does not trim or fold letter case; it moves the first equal entry to the front or
    // inserts a new one there.
    QTest::newRow("existing moves to the front") << QStringList{"a", "b", "c"} << "b" << QStringList{"b", "a", "c"};
    QTest::newRow("new goes to the front") << QStringList{"a", "b", "c"} << "d" << QStringList{"d", "a", "b", "c"};
    QTest::newRow("into nothing") << QStringList() << "a" << QStringList{"a"};
    QTest::newRow("leading space is another text")
        << QStringList{"a", "b"} << " b" << QStringList{" b", "a", "b"};
    QTest::newRow("letter case is another text") << QStringList{"a"} << "A" << QStringList{"A", "a"};
    // The precomposed é and an e followed by a combining accent count as equal; the old entry goes
    // and the text is stored in the form given.
    QTest::newRow("canonically equal replaces, stored as given")
        << QStringList{QString::fromUtf8("caf\u00E9"), "x"} << QString::fromUtf8("cafe\u0301")
        << QStringList{QString::fromUtf8("cafe\u0301"), "x"};
    // Only the first "a" moves, giving [a, x, a]; the later duplicate stays.
    QTest::newRow("only the first equal entry goes") << QStringList{"x", "a", "a"} << "a"
                                                     << QStringList{"a", "x", "a"};
    // add accepts empty text, unlike update.
    QTest::newRow("empty text is accepted") << QStringList{"a"} << "" << QStringList{"", "a"};
}

void TestSavedPromptsStore::addMovesOrInsertsAtTheFront()
{
    QFETCH(QStringList, before);
    QFETCH(QString, text);
    QFETCH(QStringList, after);
    // The list is seeded before the counter exists, so the seeding is not counted.
    UserDefaults::setValue(kKey, before);
    PostCounter counter;
    SavedPromptsStore().add(text);
    QCOMPARE(SavedPromptsStore().prompts(), after);
    QCOMPARE(counter.posts, 1);
    // The observer already sees the new list at the time of the post.
    QCOMPARE(counter.seen, after);
}

void TestSavedPromptsStore::removeTakesOnlyIndicesInTheList_data()
{
    QTest::addColumn<qsizetype>("index");
    QTest::addColumn<QStringList>("after");
    QTest::addColumn<int>("posts");
    QTest::newRow("first") << qsizetype(0) << QStringList{"b", "c"} << 1;
    QTest::newRow("last") << qsizetype(2) << QStringList{"a", "b"} << 1;
    // Indices outside 0 to size minus 1 are ignored: the list stays as it was and nothing is
    // posted.
    QTest::newRow("one past the end") << qsizetype(3) << QStringList{"a", "b", "c"} << 0;
    QTest::newRow("negative") << qsizetype(-1) << QStringList{"a", "b", "c"} << 0;
}

void TestSavedPromptsStore::removeTakesOnlyIndicesInTheList()
{
    QFETCH(qsizetype, index);
    QFETCH(QStringList, after);
    QFETCH(int, posts);
    UserDefaults::setValue(kKey, QStringList{"a", "b", "c"});
    PostCounter counter;
    SavedPromptsStore().remove(index);
    QCOMPARE(SavedPromptsStore().prompts(), after);
    QCOMPARE(counter.posts, posts);
}

void TestSavedPromptsStore::update_data()
{
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<qsizetype>("index");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QStringList>("after");
    QTest::addColumn<int>("posts");
    // update trims the text and then removes every other entry equal to it; here "  c  " becomes
    // "c" and the old "c" goes.
    QTest::newRow("to another entry's text drops that entry")
        << QStringList{"a", "b", "c"} << qsizetype(1) << "  c  " << true << QStringList{"a", "c"} << 1;
    // Removing the "x" at index 0 moves the edited entry from index 2 to index 1, giving [a, x].
    QTest::newRow("edited position stays when an earlier duplicate goes")
        << QStringList{"x", "a", "b"} << qsizetype(2) << "x" << true << QStringList{"a", "x"} << 1;
    // Both other "c" entries, at 0 and 2, are removed, leaving [a, c].
    QTest::newRow("every other duplicate goes")
        << QStringList{"c", "a", "c", "b"} << qsizetype(3) << "c" << true << QStringList{"a", "c"} << 1;
    // Same text returns true but writes and posts nothing.
    QTest::newRow("same text writes nothing") << QStringList{"a"} << qsizetype(0) << "a" << true
                                              << QStringList{"a"} << 0;
    QTest::newRow("same after trimming writes nothing")
        << QStringList{"a"} << qsizetype(0) << "\n a\t" << true << QStringList{"a"} << 0;
    QTest::newRow("new text, trimmed") << QStringList{"a", "b"} << qsizetype(0) << " new\nline \n" << true
                                       << QStringList{"new\nline", "b"} << 1;
    // Trimming removes the non-breaking space as well, so this text counts as empty and update
    // returns false.
    QTest::newRow("white space only") << QStringList{"a", "b"} << qsizetype(1) << " \n\t\u00A0" << false
                                      << QStringList{"a", "b"} << 0;
    QTest::newRow("index past the end") << QStringList{"a"} << qsizetype(1) << "b" << false << QStringList{"a"}
                                        << 0;
    QTest::newRow("negative index") << QStringList{"a"} << qsizetype(-1) << "b" << false << QStringList{"a"} << 0;
}

void TestSavedPromptsStore::update()
{
    QFETCH(QStringList, before);
    QFETCH(qsizetype, index);
    QFETCH(QString, text);
    QFETCH(bool, result);
    QFETCH(QStringList, after);
    QFETCH(int, posts);
    UserDefaults::setValue(kKey, before);
    PostCounter counter;
    QCOMPARE(SavedPromptsStore().update(index, text), result);
    QCOMPARE(SavedPromptsStore().prompts(), after);
    QCOMPARE(counter.posts, posts);
}

// With no key stored, clear still writes an empty list and posts; a second clear over [a, b] posts
// again, and the observer reads the empty list.
void TestSavedPromptsStore::clearStoresAnEmptyListAndPosts()
{
    PostCounter counter;
    SavedPromptsStore().clear();
    QCOMPARE(counter.posts, 1);
    QVERIFY(UserDefaults::contains(kKey));
    QCOMPARE(SavedPromptsStore().prompts(), QStringList());

    UserDefaults::setValue(kKey, QStringList{"a", "b"});
    SavedPromptsStore().clear();
    QCOMPARE(counter.posts, 2);
    QCOMPARE(counter.seen, QStringList());
}

// A write through one instance is seen by the other at once, in both directions, without a sync.
void TestSavedPromptsStore::twoStoresAgree()
{
    SavedPromptsStore delegateStore;
    SavedPromptsStore menuStore;
    menuStore.add(QStringLiteral("a"));
    delegateStore.add(QStringLiteral("b"));
    QCOMPARE(menuStore.prompts(), (QStringList{"b", "a"}));
    menuStore.remove(0);
    QCOMPARE(delegateStore.prompts(), QStringList{"a"});
}

void TestSavedPromptsStore::anUnreadableValueIsKeptAsideBeforeItIsReplaced_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<bool>("add");
    QTest::addColumn<QStringList>("after");
    QTest::newRow("number among strings, add")
        << QVariant(QVariantList{"first", 7, "second"}) << true << QStringList{"new"};
    QTest::newRow("number among strings, clear") << QVariant(QVariantList{"first", 7}) << false << QStringList();
    QTest::newRow("a single string, add") << QVariant(QStringLiteral("first")) << true << QStringList{"new"};
}

void TestSavedPromptsStore::anUnreadableValueIsKeptAsideBeforeItIsReplaced()
{
    QFETCH(QVariant, stored);
    QFETCH(bool, add);
    QFETCH(QStringList, after);
    UserDefaults::setValue(kKey, stored);
    // Syncing puts the unreadable value into the settings file before the store replaces it.
    UserDefaults::sync();
    // Taken before the operation, so the side key's stamp must fall close to this moment.
    const QDateTime before = QDateTime::currentDateTimeUtc();
    SavedPromptsStore store;
    if (add)
        store.add(QStringLiteral("new"));
    else
        store.clear();
    // After the replacement the list reads normally.
    QCOMPARE(store.prompts(), after);

    const QStringList aside = keysAside();
    QCOMPARE(aside.size(), 1);
    // The side key is the list's key plus ".unreadable-" plus a UTC stamp with milliseconds.
    static const QRegularExpression pattern(
        QStringLiteral("^SavedPrompts\\.v1\\.unreadable-(\\d{8}T\\d{6}\\.\\d{3}Z)$"));
    const QRegularExpressionMatch match = pattern.match(aside.first());
    QVERIFY2(match.hasMatch(), qPrintable(aside.first()));
    const QDateTime stamp = QDateTime::fromString(match.captured(1), QStringLiteral("yyyyMMdd'T'HHmmss.zzz'Z'"));
    QVERIFY(stamp.isValid());
    // The stamp must be within one minute of the time taken before the operation.
    QVERIFY(qAbs(stamp.msecsTo(before.toUTC())) < 60'000);
    // The side key keeps the old value exactly as it was stored.
    QCOMPARE(UserDefaults::value(aside.first()), stored);

    // Once replaced, the list reads again and later writes keep nothing more aside.
    store.add(QStringLiteral("later"));
    QCOMPARE(keysAside().size(), 1);
}

void TestSavedPromptsStore::operationsThatWriteNothingKeepAnUnreadableValue()
{
    // A list with a number in it reads as empty, so index 0 is outside it for both remove and
    // update.
    const QVariant stored = QVariantList{"first", 7};
    UserDefaults::setValue(kKey, stored);
    PostCounter counter;
    SavedPromptsStore store;
    store.remove(0);
    QVERIFY(!store.update(0, QStringLiteral("x")));
    QCOMPARE(counter.posts, 0);
    // Nothing was written, so the unreadable value is still in place and no side key exists.
    QCOMPARE(UserDefaults::value(kKey), stored);
    QVERIFY(keysAside().isEmpty());
}

QTEST_GUILESS_MAIN(TestSavedPromptsStore)
#include "tst_savedpromptsstore.moc"
