/*
 * Checks ContextSelection, which holds the clips of the current panel opening and the chips chosen
 * among them. It also remembers, across openings, the ids of the chosen clips, the id of the
 * newest clip, whether the last selection counted as auto-seeded and a reset-to-default flag. The
 * owner first asks defaultContextSelection for the next clips, which reads that memory, and then
 * passes clips and indices to setClipItems, as open() below does. Other tests cover index
 * clamping, adding and removing chips, and chips whose index has no clip.
 */
#include "PanelTestSupport.h"

#include "panel/ContextSelection.h"

#include <QTest>

#include <functional>

using namespace tallowick;
using namespace tallowick::test;
using Type = ClipItem::ContentType;

// Earlier openings and what the user did in them; returns the clips of the next opening.
using History = std::function<QList<ClipItem>(ContextSelection &)>;

// Registered so these types can serve as QTest data columns and be fetched.
Q_DECLARE_METATYPE(tallowick::ClipItem)
Q_DECLARE_METATYPE(History)
Q_DECLARE_METATYPE(std::optional<QList<int>>)

namespace {

QList<ClipItem> clips(int count)
{
    QList<ClipItem> items;
    for (int i = 0; i < count; ++i)
        items.append(textClip(QStringLiteral("clip %1").arg(i)));
    return items;
}

// The new clip takes index 0 and every earlier clip moves up one, so a clip that is followed by id
// shows up one index later.
QList<ClipItem> withNewClip(QList<ClipItem> items)
{
    items.prepend(textClip(QStringLiteral("new clip")));
    return items;
}

// What the owner does each time it shows the panel.
void open(ContextSelection &selection, const QList<ClipItem> &items)
{
    // The default is computed before the new items are set, so it reflects what the previous
    // opening left behind.
    selection.setClipItems(items, selection.defaultContextSelection(items));
}

// Maps indices to their clips' ids in order, repeats included; every index must lie within items.
QList<QUuid> idsOf(const QList<ClipItem> &items, const QList<int> &indices)
{
    QList<QUuid> ids;
    for (int index : indices)
        ids.append(items.at(index).id);
    return ids;
}

// A fresh selection given explicit indices, so no remembered state or default takes part.
ContextSelection selectionOn(const QList<ClipItem> &items, const QList<int> &indices)
{
    ContextSelection selection;
    selection.setClipItems(items, indices);
    return selection;
}

} // namespace

class TestContextSelection : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void defaultSelectionAcrossOpenings_data();
    void defaultSelectionAcrossOpenings();
    void rememberedStateByEvent();
    void setClipItemsClampsIndices_data();
    void setClipItemsClampsIndices();
    void addChip_data();
    void addChip();
    void removeChips();
    void indicesWithoutClipsAreSkipped();
};

void TestContextSelection::defaultSelectionAcrossOpenings_data()
{
    // Each History acts on a fresh selection and returns the next opening's clips; the expected
    // list is the default for those clips.
    QTest::addColumn<History>("history");
    QTest::addColumn<QList<int>>("expected");

    QTest::newRow("first opening ever") << History([](ContextSelection &) { return clips(3); }) << QList<int>{0};
    QTest::newRow("first opening without clips") << History([](ContextSelection &) { return clips(0); }) << QList<int>{};
    QTest::newRow("after a submission: the new newest clip") << History([](ContextSelection &s) {
        const auto c = clips(3);
        open(s, c);
        s.pickContext(2, 0);
        s.addChip();
        s.markSubmittedOrCancelled();
        return withNewClip(c);
    }) << QList<int>{0};
    QTest::newRow("after a submission, no clips left") << History([](ContextSelection &s) {
        open(s, clips(3));
        s.markSubmittedOrCancelled();
        return clips(0);
    }) << QList<int>{};
    // Clip 2 was picked by hand, so it is followed by id: after the prepend it sits at index 3.
    QTest::newRow("picked clip followed by id after a new clip") << History([](ContextSelection &s) {
        const auto c = clips(3);
        open(s, c);
        s.pickContext(2, 0);
        return withNewClip(c);
    }) << QList<int>{3};
    // Opening auto-seeds chip 0, and an untouched auto-seed is not followed by id, so it goes to
    // the new clip at 0 rather than the old head, now at 1.
    QTest::newRow("auto-seeded single chip follows the newest") << History([](ContextSelection &s) {
        const auto c = clips(3);
        open(s, c);
        return withNewClip(c);
    }) << QList<int>{0};
    // The auto-seeded {0} plus addChip gives {0, 1}, and both move up one after the prepend.
    QTest::newRow("two chips followed by id") << History([](ContextSelection &s) {
        const auto c = clips(3);
        open(s, c);
        s.addChip();
        return withNewClip(c);
    }) << QList<int>{1, 2};
    // Removing the only chip leaves an empty selection that is kept, rather than falling back to
    // the newest clip.
    QTest::newRow("all chips removed: none") << History([](ContextSelection &s) {
        const auto c = clips(3);
        open(s, c);
        s.removeLastChip();
        return withNewClip(c);
    }) << QList<int>{};
    // The next opening's clips are built afresh, and none of the remembered ids is expected among
    // them.
    QTest::newRow("both clips gone: none") << History([](ContextSelection &s) {
        open(s, clips(3));
        s.addChip();
        return clips(2);
    }) << QList<int>{};
    // Dropping clip 0 leaves clip 1 at index 0, so only that chip survives.
    QTest::newRow("one of two clips gone: the other stays") << History([](ContextSelection &s) {
        const auto c = clips(3);
        open(s, c);
        s.addChip();
        return c.mid(1);
    }) << QList<int>{0};
    QTest::newRow("cancel while idle: the newest clip") << History([](ContextSelection &s) {
        open(s, clips(3));
        s.pickContext(2, 0);
        s.clearContextChips();
        s.markSubmittedOrCancelled();
        return clips(3);
    }) << QList<int>{0};
    // setResetToDefaultNextOpen overrides the hand-picked clip for the next default.
    QTest::newRow("after an answer was pasted: the newest clip") << History([](ContextSelection &s) {
        const auto c = clips(3);
        open(s, c);
        s.pickContext(2, 0);
        s.setResetToDefaultNextOpen();
        return c;
    }) << QList<int>{0};
    // The reset is consumed by the first defaultContextSelection call even though no setClipItems
    // follows, so the second call follows the ids of {0, 1}.
    QTest::newRow("reset is used once") << History([](ContextSelection &s) {
        const auto c = clips(3);
        open(s, c);
        s.addChip();
        s.setResetToDefaultNextOpen();
        s.defaultContextSelection(c); // shown but the panel was not opened with it
        return c;
    }) << QList<int>{0, 1};
}

void TestContextSelection::defaultSelectionAcrossOpenings()
{
    QFETCH(History, history);
    QFETCH(QList<int>, expected);

    ContextSelection selection;
    const QList<ClipItem> items = history(selection);
    QCOMPARE(selection.defaultContextSelection(items), expected);
    // Every row ends with the reset flag cleared, including rows whose history set it through
    // markSubmittedOrCancelled or setResetToDefaultNextOpen, because the default has just been
    // asked for.
    QVERIFY(!selection.resetToDefaultNextOpen());
}

void TestContextSelection::rememberedStateByEvent()
{
    const QList<ClipItem> c = clips(4);
    ContextSelection selection;
    QCOMPARE(selection.lastSeenHeadID(), std::nullopt);

    // A selection of just index 0 counts as auto-seeded even when passed explicitly, and the head
    // id becomes the first clip's id.
    selection.setClipItems(c, QList<int>{0});
    QCOMPARE(selection.previousSelectedIDs(), idsOf(c, {0}));
    QVERIFY(selection.lastSelectionWasAutoSeed());
    QCOMPARE(selection.lastSeenHeadID(), c.first().id);

    selection.addChip();
    QCOMPARE(selection.previousSelectedIDs(), idsOf(c, {0, 1}));
    QVERIFY(!selection.lastSelectionWasAutoSeed());

    selection.setClipItems(c, QList<int>{0});
    // pickContext puts clip 3 on chip 0, and a hand pick ends the auto-seed.
    QVERIFY(selection.pickContext(3, 0));
    QCOMPARE(selection.previousSelectedIDs(), idsOf(c, {3}));
    QVERIFY(!selection.lastSelectionWasAutoSeed());

    // A submission keeps the remembered ids and the head.
    selection.markSubmittedOrCancelled();
    QCOMPARE(selection.previousSelectedIDs(), idsOf(c, {3}));
    // Submitting also marks the selection auto-seeded again and sets the reset flag.
    QVERIFY(selection.lastSelectionWasAutoSeed());
    QVERIFY(selection.resetToDefaultNextOpen());
    QCOMPARE(selection.lastSeenHeadID(), c.first().id);

    // Clips set after that leave the reset for the next default selection.
    selection.setClipItems(c.mid(1), QList<int>{1});
    QVERIFY(selection.resetToDefaultNextOpen());
    // With clip 0 dropped, the head becomes the old clip 1, and a chip on index 1 is not
    // auto-seeded.
    QVERIFY(!selection.lastSelectionWasAutoSeed());
    QCOMPARE(selection.lastSeenHeadID(), c.at(1).id);

    // Clearing the chips also forgets the remembered ids.
    selection.clearContextChips();
    QVERIFY(selection.selectedContextIndices().isEmpty());
    QVERIFY(selection.previousSelectedIDs().isEmpty());

    // No clips and no indices leave no head id.
    selection.setClipItems({}, std::nullopt);
    QCOMPARE(selection.lastSeenHeadID(), std::nullopt);
}

// In the first row, with 3 clips, 5 clamps to the last index 2 and -1 clamps to 0, while order and
// repeats stay. With no clips every index is dropped. Without a list the newest clip is chosen if
// there is one, and clamping onto exactly {0} also counts as auto-seeded.
void TestContextSelection::setClipItemsClampsIndices_data()
{
    QTest::addColumn<int>("clipCount");
    QTest::addColumn<std::optional<QList<int>>>("indices");
    QTest::addColumn<QList<int>>("expected");
    QTest::addColumn<bool>("autoSeed");

    QTest::newRow("clamped, order and repeats kept") << 3 << std::optional<QList<int>>(QList<int>{5, -1, 1, 1})
                                                     << QList<int>{2, 0, 1, 1} << false;
    QTest::newRow("empty list") << 3 << std::optional<QList<int>>(QList<int>{}) << QList<int>{} << false;
    QTest::newRow("indices without clips") << 0 << std::optional<QList<int>>(QList<int>{0, 1}) << QList<int>{} << false;
    QTest::newRow("no list: the newest") << 3 << std::optional<QList<int>>() << QList<int>{0} << true;
    QTest::newRow("no list, no clips") << 0 << std::optional<QList<int>>() << QList<int>{} << false;
    QTest::newRow("clamped onto the newest") << 3 << std::optional<QList<int>>(QList<int>{-4}) << QList<int>{0} << true;
}

void TestContextSelection::setClipItemsClampsIndices()
{
    QFETCH(int, clipCount);
    QFETCH(std::optional<QList<int>>, indices);
    QFETCH(QList<int>, expected);
    QFETCH(bool, autoSeed);

    const QList<ClipItem> c = clips(clipCount);
    ContextSelection selection;
    selection.setClipItems(c, indices);
    QCOMPARE(selection.selectedContextIndices(), expected);
    // Remembered ids follow the clamped indices, repeats included, and every clip is kept whatever
    // the indices are.
    QCOMPARE(selection.previousSelectedIDs(), idsOf(c, expected));
    QCOMPARE(selection.lastSelectionWasAutoSeed(), autoSeed);
    QCOMPARE(selection.clipItems().size(), clipCount);
}

// addChip adds the clip after the last chip in list order, which need not be the largest: {2, 0}
// gains 1. With {0, 2} of 3 clips nothing follows 2, so it returns false and changes nothing. With
// no chips it adds the newest.
void TestContextSelection::addChip_data()
{
    QTest::addColumn<int>("clipCount");
    QTest::addColumn<QList<int>>("indices");
    QTest::addColumn<bool>("added");
    QTest::addColumn<QList<int>>("expected");

    QTest::newRow("chips on 0 and 2 of 3: beep") << 3 << QList<int>{0, 2} << false << QList<int>{0, 2};
    QTest::newRow("chips on 0 and 1 of 3: adds 2") << 3 << QList<int>{0, 1} << true << QList<int>{0, 1, 2};
    QTest::newRow("no clips: beep") << 0 << QList<int>{} << false << QList<int>{};
    QTest::newRow("no chips: the newest") << 3 << QList<int>{} << true << QList<int>{0};
    QTest::newRow("after the last chip, not the largest") << 3 << QList<int>{2, 0} << true << QList<int>{2, 0, 1};
    QTest::newRow("single clip already shown: beep") << 1 << QList<int>{0} << false << QList<int>{0};
}

void TestContextSelection::addChip()
{
    QFETCH(int, clipCount);
    QFETCH(QList<int>, indices);
    QFETCH(bool, added);
    QFETCH(QList<int>, expected);

    const QList<ClipItem> c = clips(clipCount);
    ContextSelection selection = selectionOn(c, indices);
    const bool wasAutoSeed = selection.lastSelectionWasAutoSeed();
    QCOMPARE(selection.addChip(), added);
    QCOMPARE(selection.selectedContextIndices(), expected);
    QCOMPARE(selection.previousSelectedIDs(), idsOf(c, expected));
    // Only a successful add ends the auto-seed; a refused one leaves the flag as it was.
    QCOMPARE(selection.lastSelectionWasAutoSeed(), added ? false : wasAutoSeed);
}

void TestContextSelection::removeChips()
{
    const QList<ClipItem> c = clips(4);
    ContextSelection selection = selectionOn(c, {0, 1, 3});

    // removeChip takes a chip position, not a clip index: clip 3 is a chip, but position 3 lies
    // past the three chips, so both calls fail.
    QVERIFY(!selection.removeChip(3));
    QVERIFY(!selection.removeChip(-1));
    QCOMPARE(selection.selectedContextIndices(), QList<int>({0, 1, 3}));

    // Position 1 holds clip 1, which leaves {0, 3}.
    QVERIFY(selection.removeChip(1));
    QCOMPARE(selection.selectedContextIndices(), QList<int>({0, 3}));
    QCOMPARE(selection.previousSelectedIDs(), idsOf(c, {0, 3}));

    // Ctrl+D down to no chip, then once more: nothing changes and nothing is reported.
    selection = selectionOn(c, {0});
    // The {0} set by selectionOn counts as auto-seeded, and removing the last chip ends that.
    QVERIFY(selection.lastSelectionWasAutoSeed());
    QVERIFY(selection.removeLastChip());
    QVERIFY(selection.selectedContextIndices().isEmpty());
    QVERIFY(!selection.lastSelectionWasAutoSeed());
    // After a submission the auto-seed flag is set again, though no chip remains and
    // removeLastChip fails.
    selection.markSubmittedOrCancelled();
    QVERIFY(!selection.removeLastChip());
    QVERIFY(selection.lastSelectionWasAutoSeed());
    QVERIFY(selection.previousSelectedIDs().isEmpty());
}

void TestContextSelection::indicesWithoutClipsAreSkipped()
{
    const QList<ClipItem> c = clips(3);
    ContextSelection selection = selectionOn(c, {1, 2});
    // pickContext accepts clip index 7 with only 3 clips, but chip position 2 does not exist when
    // there are two chips.
    QVERIFY(selection.pickContext(7, 0));
    QVERIFY(!selection.pickContext(0, 2));
    QCOMPARE(selection.selectedContextIndices(), QList<int>({7, 2}));

    // The chip without a clip gets a placeholder title, while the chosen clips and remembered ids
    // skip it.
    QCOMPARE(selection.chipTitles(), QStringList({QStringLiteral("No clipboard items"), QStringLiteral("clip·2")}));
    QCOMPARE(selection.chosenClips(), QList<ClipItem>{c.at(2)});
    QCOMPARE(selection.previousSelectedIDs(), idsOf(c, {2}));

    // preselectedClip takes a chip position and gives that chip's clip index; a position past the
    // chips or a negative one gives 0.
    QCOMPARE(selection.preselectedClip(1), 2);
    QCOMPARE(selection.preselectedClip(2), 0);
    QCOMPARE(selection.preselectedClip(-1), 0);
}

QTEST_GUILESS_MAIN(TestContextSelection)
#include "tst_contextselection.moc"
