/*
 * Tests the store that keeps the prompt panel's chosen size, normal or large, in user defaults
 * under one key, and the fixed layout metrics each size maps to. Each test starts from clean test
 * folders, so the key begins absent unless a row writes it first. Only the exact string "large"
 * reads as large. Writing changes the key and posts a change notification only when the size that
 * would be read actually changes. Every store reads the same key, so a change made through one
 * store is already visible through another while the notification is being delivered.
 */
#include "panel/PromptPanelSizeStore.h"
#include "panel/SubmitMode.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "support/PostCounter.h"
#include "support/TestFolders.h"

#include <QTest>

using namespace tallowick;

// Lets QTest hold Metrics values in a data column; addColumn needs the type registered with the
// meta-type system.
Q_DECLARE_METATYPE(tallowick::PromptPanelSizeStore::Metrics)

namespace {

// The defaults key the store reads and writes; the tests set and read it directly to control the
// starting value and to check what was written.
const QString kKey = QStringLiteral("PromptPanelSizeStore.selected.v1");

} // namespace

class TestPromptPanelSizeStore : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { test::useCleanTestFolders(); }
    // Pins the enum's integer values, so reordering or inserting members makes this fail.
    void submitModeOrdinals();
    void readsTheStoredSize_data();
    void readsTheStoredSize();
    void setLargeWritesAndPostsOnlyOnAChange_data();
    void setLargeWritesAndPostsOnlyOnAChange();
    void twoStoresShareTheSetting();
    void metrics_data();
    void metrics();
};

void TestPromptPanelSizeStore::submitModeOrdinals()
{
    QCOMPARE(int(SubmitMode::pasteAndClipboard), 0);
    QCOMPARE(int(SubmitMode::historyOnly), 1);
}

void TestPromptPanelSizeStore::readsTheStoredSize_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<bool>("large");
    QTest::newRow("absent") << QVariant() << false;
    QTest::newRow("large") << QVariant(QStringLiteral("large")) << true;
    QTest::newRow("normal") << QVariant(QStringLiteral("normal")) << false;
    // Matching is exact: a different letter case, extra space, an unknown word or a list wrapping
    // the string all fall back to normal, as an absent key does.
    QTest::newRow("other letter case") << QVariant(QStringLiteral("Large")) << false;
    QTest::newRow("surrounding space") << QVariant(QStringLiteral(" large")) << false;
    QTest::newRow("unknown string") << QVariant(QStringLiteral("huge")) << false;
    QTest::newRow("a list holding it") << QVariant(QVariantList{QStringLiteral("large")}) << false;
}

void TestPromptPanelSizeStore::readsTheStoredSize()
{
    QFETCH(QVariant, stored);
    QFETCH(bool, large);
    // An invalid QVariant row stands for an absent key, so nothing is written.
    if (stored.isValid())
        UserDefaults::setValue(kKey, stored);
    PromptPanelSizeStore store;
    QCOMPARE(store.isLarge(), large);
    // The metrics follow the size that was read: 560 wide for large, 420 for normal.
    QCOMPARE(store.metrics().width, large ? 560.0 : 420.0);
}

void TestPromptPanelSizeStore::setLargeWritesAndPostsOnlyOnAChange_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<bool>("ask");
    QTest::addColumn<QVariant>("after");
    QTest::addColumn<int>("posts");
    const QVariant large = QStringLiteral("large");
    const QVariant normal = QStringLiteral("normal");
    const QVariant unknown = QStringLiteral("LARGE");
    QTest::newRow("absent, ask large") << QVariant() << true << large << 1;
    // An absent key already reads as normal, so asking for normal neither writes the key nor
    // posts.
    QTest::newRow("absent, ask normal") << QVariant() << false << QVariant() << 0;
    QTest::newRow("large, ask large") << large << true << large << 0;
    QTest::newRow("large, ask normal") << large << false << normal << 1;
    QTest::newRow("normal, ask large") << normal << true << large << 1;
    // "LARGE" reads as normal, so asking for normal is no change and the odd value stays; asking
    // for large does change the size, so the value is overwritten and one post goes out.
    QTest::newRow("unknown, ask normal keeps it") << unknown << false << unknown << 0;
    QTest::newRow("unknown, ask large replaces it") << unknown << true << large << 1;
}

void TestPromptPanelSizeStore::setLargeWritesAndPostsOnlyOnAChange()
{
    QFETCH(QVariant, stored);
    QFETCH(bool, ask);
    QFETCH(QVariant, after);
    QFETCH(int, posts);
    if (stored.isValid())
        UserDefaults::setValue(kKey, stored);
    // Created before the store, so it counts every didChange post from the store's construction
    // on.
    test::PostCounter counter(QStringLiteral("PromptPanelSizeStore.didChange"));
    PromptPanelSizeStore store;
    store.setLarge(ask);
    // Where after is an invalid QVariant, the key must still be absent.
    QCOMPARE(UserDefaults::value(kKey), after);
    QCOMPARE(counter.posts, posts);
    QCOMPARE(store.isLarge(), ask);
    // Asking again for the same size changes nothing more.
    store.setLarge(ask);
    QCOMPARE(counter.posts, posts);
}

void TestPromptPanelSizeStore::twoStoresShareTheSetting()
{
    PromptPanelSizeStore panelStore;
    PromptPanelSizeStore menuStore;
    int seenWidth = 0;
    QObject context;
    // The observer runs during the post, so seenWidth records what the other store reports at that
    // moment.
    NotificationCenter::instance().observe(QStringLiteral("PromptPanelSizeStore.didChange"), nullptr, &context,
                                           [&] { seenWidth = int(panelStore.metrics().width); });
    // The change goes through one store only; panelStore gets no call, so its answer must come
    // from the shared setting.
    menuStore.setLarge(true);
    // The observer already reads the new size.
    QCOMPARE(seenWidth, 560);
    QVERIFY(panelStore.isLarge());
    menuStore.setLarge(false);
    QCOMPARE(seenWidth, 420);
    QVERIFY(!panelStore.isLarge());
}

void TestPromptPanelSizeStore::metrics_data()
{
    QTest::addColumn<PromptPanelSizeStore::Metrics>("m");
    QTest::addColumn<QList<double>>("numbers");
    QTest::addColumn<QList<QSizeF>>("sizes");
    // width, minHeight, maxHeight, defaultHeight, inputHeight, inputFontSize, controlFontSize,
    // chipFontSize, tableRowHeight, tableTextFontSize, tableVerticalPadding, previewHeaderFontSize,
    // previewControlFontSize, previewBodyFontSize; then the saved-prompts, chat-history,
    // context-list and preview popover sizes.
    QTest::newRow("normal") << PromptPanelSizeStore::Metrics::normal
                            << QList<double>{420, 180, 800, 200, 128, 14, 12, 12, 18, 12, 6, 12, 12, 12}
                            << QList<QSizeF>{{340, 240}, {360, 240}, {320, 240}, {420, 220}};
    QTest::newRow("large") << PromptPanelSizeStore::Metrics::large
                           << QList<double>{560, 260, 920, 300, 190, 17, 14, 14, 24, 14, 8, 14, 14, 14}
                           << QList<QSizeF>{{460, 320}, {520, 340}, {460, 320}, {580, 320}};
}

void TestPromptPanelSizeStore::metrics()
{
    QFETCH(PromptPanelSizeStore::Metrics, m);
    QFETCH(QList<double>, numbers);
    QFETCH(QList<QSizeF>, sizes);
    // Gathers the fields in the order given by the column comment, so a failing comparison reports
    // the list index of the field that differs.
    const QList<double> actualNumbers = {m.width, m.minHeight, m.maxHeight, m.defaultHeight, m.inputHeight,
                                         m.inputFontSize, m.controlFontSize, m.chipFontSize, m.tableRowHeight,
                                         m.tableTextFontSize, m.tableVerticalPadding, m.previewHeaderFontSize,
                                         m.previewControlFontSize, m.previewBodyFontSize};
    QCOMPARE(actualNumbers, numbers);
    const QList<QSizeF> actualSizes = {m.savedPromptsPopoverSize, m.chatHistoryPopoverSize,
                                       m.contextListPopoverSize, m.previewPopoverSize};
    QCOMPARE(actualSizes, sizes);
}

QTEST_GUILESS_MAIN(TestPromptPanelSizeStore)
#include "tst_promptpanelsizestore.moc"
