/*
 * Checks ModelStore, which offers a fixed list of model choices and keeps the selected identifier
 * in UserDefaults under one key. Each test starts from clean test folders, so no selection is
 * stored. On each call, selected reads the stored value and resolves it against the offered
 * choices. It falls back to the first choice, local:default, when the value is missing, not
 * listed, in a different letter case or not a string. select writes the identifier without
 * checking it and posts ModelStore.didChange. Because the value lives in the shared settings,
 * separate stores see each other's choice.
 */
#include "chat/ModelStore.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "support/TestFolders.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace tallowick;

namespace {
// Settings key the selection is kept under, read directly to show exactly what select writes.
const QString kKey = QStringLiteral("ModelStore.selected.v1");
}

class TestModelStore : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { test::useCleanTestFolders(); }
    void choicesAreTheOfferedRowsInOrder();
    void vendorRawValues();
    void selectedResolvesTheStoredIdentifier_data();
    void selectedResolvesTheStoredIdentifier();
    void selectStoresTheIdentifierAsGivenAndNotifies();
    void twoStoresSeeEachOthersChoice();
};

// The offered rows, written out as the menu shows them; the Llama row is in the table but never
// offered, so it is not among them.
void TestModelStore::choicesAreTheOfferedRowsInOrder()
{
    using V = ModelStore::Vendor;
    // Mirrors the four fields of ModelStore::Choice, so the expected list can be written as a
    // table.
    struct Row {
        const char *id;
        V vendor;
        const char *model;
        const char *menuTitle;
    };
    const Row rows[] = {
        {"local:default", V::local, "default", "Tallowick / default"},
        {"openai:gpt-5-mini", V::openai, "gpt-5-mini", "OpenAI / gpt-5-mini"},
        {"openai:gpt-5-nano", V::openai, "gpt-5-nano", "OpenAI / gpt-5-nano"},
        {"openai:gpt-4.1", V::openai, "gpt-4.1", "OpenAI / gpt-4.1"},
        {"openai:gpt-4.1-mini", V::openai, "gpt-4.1-mini", "OpenAI / gpt-4.1-mini"},
        {"openai:gpt-4.1-nano", V::openai, "gpt-4.1-nano", "OpenAI / gpt-4.1-nano"},
        {"gemini:gemini-3-flash-preview", V::gemini, "gemini-3-flash-preview", "Gemini / gemini-3-flash-preview"},
        {"gemini:gemini-2.5-flash", V::gemini, "gemini-2.5-flash", "Gemini / gemini-2.5-flash"},
        {"gemini:gemini-2.5-flash-lite", V::gemini, "gemini-2.5-flash-lite", "Gemini / gemini-2.5-flash-lite"},
        {"claude:claude-haiku-4-5", V::claude, "claude-haiku-4-5", "Claude / claude-haiku-4-5"},
        {"claude:claude-sonnet-4-5", V::claude, "claude-sonnet-4-5", "Claude / claude-sonnet-4-5"},
        {"claude:claude-opus-4-5", V::claude, "claude-opus-4-5", "Claude / claude-opus-4-5"},
    };
    QList<ModelStore::Choice> expected;
    for (const Row &row : rows)
        expected.append({QLatin1String(row.id), row.vendor, QLatin1String(row.model), QLatin1String(row.menuTitle)});
    // Compared as whole lists, so the order, the count and every field of each row must match.
    QCOMPARE(ModelStore().choices(), expected);
}

void TestModelStore::vendorRawValues()
{
    using V = ModelStore::Vendor;
    // Includes llama, which has a raw value even though none of its rows is offered.
    const QList<std::pair<V, QString>> cases = {{V::openai, "openai"}, {V::gemini, "gemini"}, {V::claude, "claude"},
                                                {V::llama, "llama"},   {V::local, "local"}};
    for (const auto &[vendor, raw] : cases)
        QCOMPARE(rawValue(vendor), raw);
}

void TestModelStore::selectedResolvesTheStoredIdentifier_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QString>("expected");
    // An absent value, and any value that does not exactly name an offered row, resolves to
    // local:default.
    QTest::newRow("absent") << QVariant() << "local:default";
    QTest::newRow("listed") << QVariant("openai:gpt-4.1") << "openai:gpt-4.1";
    QTest::newRow("last offered") << QVariant("claude:claude-opus-4-5") << "claude:claude-opus-4-5";
    // This row is in the table but not offered, so it resolves like an unknown identifier.
    QTest::newRow("llama row") << QVariant("llama:Llama-4-Maverick-17B-128E-Instruct-FP8") << "local:default";
    // Matching is case-sensitive.
    QTest::newRow("other letter case") << QVariant("OpenAI:gpt-4.1") << "local:default";
    QTest::newRow("unlisted model") << QVariant("openai:gpt-9") << "local:default";
    QTest::newRow("not a string") << QVariant(QVariantList{1, 2}) << "local:default";
}

void TestModelStore::selectedResolvesTheStoredIdentifier()
{
    QFETCH(QVariant, stored);
    QFETCH(QString, expected);
    // An invalid QVariant leaves the key unset.
    if (stored.isValid())
        UserDefaults::setValue(kKey, stored);
    const ModelStore::Choice selected = ModelStore().selected();
    QCOMPARE(selected.id, expected);
    // Reading never corrects what is stored.
    QCOMPARE(UserDefaults::value(kKey), stored);
}

void TestModelStore::selectStoresTheIdentifierAsGivenAndNotifies()
{
    QObject context;
    int posts = 0;
    NotificationCenter::instance().observe(QStringLiteral("ModelStore.didChange"), nullptr, &context,
                                           [&] { ++posts; });
    ModelStore store;

    store.select(QStringLiteral("gemini:gemini-2.5-flash"));
    QCOMPARE(posts, 1);
    QCOMPARE(store.selected().id, QStringLiteral("gemini:gemini-2.5-flash"));
    QCOMPARE(store.selected().vendor, ModelStore::Vendor::gemini);
    QCOMPARE(store.selected().model, QStringLiteral("gemini-2.5-flash"));

    // An unlisted identifier is still stored and still notifies, and reading it falls back to the
    // first choice.
    store.select(QStringLiteral("openai:not-a-model"));
    QCOMPARE(posts, 2);
    QCOMPARE(store.selected(), store.choices().first());

    // The identifier is kept unchecked in the settings file, as a string.
    UserDefaults::sync();
    QFile file(UserDefaults::filePath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QJsonObject settings = QJsonDocument::fromJson(file.readAll()).object();
    QCOMPARE(settings.value(kKey).toVariant(), QVariant(QStringLiteral("openai:not-a-model")));
}

void TestModelStore::twoStoresSeeEachOthersChoice()
{
    // Two separate instances, linked only by the shared settings.
    ModelStore delegateStore;
    ModelStore menuStore;
    QCOMPARE(delegateStore.selected().id, QStringLiteral("local:default"));
    menuStore.select(QStringLiteral("claude:claude-sonnet-4-5"));
    QCOMPARE(delegateStore.selected().id, QStringLiteral("claude:claude-sonnet-4-5"));
    delegateStore.select(QStringLiteral("openai:gpt-5-nano"));
    QCOMPARE(menuStore.selected().id, QStringLiteral("openai:gpt-5-nano"));
}

QTEST_GUILESS_MAIN(TestModelStore)
#include "tst_modelstore.moc"
