#include "StatusMenuFixture.h"
#include "panel/PanelTestMain.h"
#include "platform/UserDefaults.h"
#include "support/BlockingSecretBackend.h"
#include "support/LogLines.h"
#include "support/PostCounter.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>

using namespace tallowick;
using namespace tallowick::test;
using Operation = MemorySecretBackend::Operation;

namespace {

const QString kService = QStringLiteral("com.tallowick.app.apiKeys");
const QString kAccount = QStringLiteral("providerKeys.v1");

QStringList keyRows(const Fixture &f)
{
    return table(submenu(f.menu(), QStringLiteral("API Keys")));
}

QStringList rowsDescribing(const QString &openAI, const QString &anthropic, const QString &gemini)
{
    return {QStringLiteral("OpenAI…  (%1)").arg(openAI), QStringLiteral("Anthropic…  (%1)").arg(anthropic),
            QStringLiteral("Gemini…  (%1)").arg(gemini)};
}

// Chooses the key's item in the open menu and saves the key in its dialog, as the user does.
void saveInTheMenu(const Fixture &f, const QString &row, const QString &dialog, const QString &key)
{
    QAction *action = item(submenu(f.menu(), QStringLiteral("API Keys")), row);
    QVERIFY2(action, qPrintable(row));
    action->trigger();
    QTRY_COMPARE(shownAlertTitles(), QStringList{dialog});
    Alert *alert = nullptr;
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (auto *shown = qobject_cast<Alert *>(window); shown && shown->isVisible())
            alert = shown;
    }
    alert->findChild<QLineEdit *>()->setText(key);
    alert->press(0);
    QTRY_VERIFY(shownAlertTitles().isEmpty());
}

} // namespace

// The API Keys submenu while the secret store is slow, or fails, to answer.
class TestStatusMenuKeys : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { useCleanTrayState(); }
    void cleanup() { UserDefaults::clearAll(); }

    void keysSavedWhileTheStoreHangsAreAllKept();
    void keysThatCouldNotBeReadAreAskedForAtEachOpening();
};

// The daemon of the store stopped before the program started: the keys are read at start-up and
// the user saves two keys before the store answers. Both are stored over what the store held,
// and the menu shows what is stored.
void TestStatusMenuKeys::keysSavedWhileTheStoreHangsAreAllKept()
{
    const auto silent = std::make_shared<BlockingSecretBackend>();
    silent->setItem(kService, kAccount, R"({"anthropic":"ant-stored-123456"})");
    setKeychainBackend(silent);
    Fixture f{Fixture::KeysUnread{}};
    QTRY_VERIFY(silent->isBlocking());
    PostCounter didChange(APIKeysStore::didChange);

    f.open();
    const QString loading = QStringLiteral("Loading…");
    QCOMPARE(keyRows(f), rowsDescribing(loading, loading, loading));
    saveInTheMenu(f, QStringLiteral("OpenAI…  (Loading…)"), QStringLiteral("OpenAI API Key"),
                  QStringLiteral("sk-openai-000001"));
    if (QTest::currentTestFailed())
        return;
    saveInTheMenu(f, QStringLiteral("Gemini…  (Loading…)"), QStringLiteral("Gemini API Key"),
                  QStringLiteral("gemini-000002"));
    if (QTest::currentTestFailed())
        return;

    silent->release();
    const QString bullets(5, QChar(0x2022));
    QTRY_COMPARE(didChange.posts, 2);
    QCOMPARE(keyRows(f), rowsDescribing(bullets + "000001", bullets + "123456", bullets + "000002"));
    QCOMPARE(QJsonDocument::fromJson(*silent->item(kService, kAccount)).object(),
             (QJsonObject{{QStringLiteral("openAI"), QStringLiteral("sk-openai-000001")},
                          {QStringLiteral("anthropic"), QStringLiteral("ant-stored-123456")},
                          {QStringLiteral("gemini"), QStringLiteral("gemini-000002")}}));
    QCOMPARE(silent->calls(Operation::find), 1);
}

// The read at start-up fails (the store timed out). Each opening of the menu asks once more,
// never more often, and the keys show up as soon as the store answers.
void TestStatusMenuKeys::keysThatCouldNotBeReadAreAskedForAtEachOpening()
{
    const auto backend = std::make_shared<MemorySecretBackend>();
    backend->setItem(kService, kAccount, R"({"openAI":"sk-stored-abcdef"})");
    const SecretOutcome timedOut{SecretStatus::failed, QStringLiteral("Timeout was reached"), {}};
    backend->script(Operation::find, timedOut);
    backend->script(Operation::find, timedOut);
    setKeychainBackend(backend);
    LogLines log("tallowick.keychain");
    Fixture f{Fixture::KeysUnread{}};
    QTRY_COMPARE(f.apiKeys.maskedKeyDescription(QStringLiteral("openai")), QStringLiteral("Unavailable"));

    f.open();
    const QString loading = QStringLiteral("Loading…");
    QCOMPARE(keyRows(f), rowsDescribing(loading, loading, loading));
    const QString unavailable = QStringLiteral("Unavailable");
    QTRY_COMPARE(keyRows(f), rowsDescribing(unavailable, unavailable, unavailable));
    QCOMPARE(backend->calls(Operation::find), 2);
    f.close();

    f.open();
    const QString bullets(5, QChar(0x2022));
    QTRY_COMPARE(keyRows(f), rowsDescribing(bullets + "abcdef", "Not set", "Not set"));
    QCOMPARE(backend->calls(Operation::find), 3);
    const QString line = QStringLiteral("tallowick: Keychain error during SecItemCopyMatching for "
                                        "com.tallowick.app.apiKeys/providerKeys.v1 (Timeout was reached).");
    QCOMPARE(log.lines.filter(QStringLiteral("Keychain")), (QStringList{line, line}));
}

TALLOWICK_WIDGET_TEST_MAIN(TestStatusMenuKeys)
#include "tst_statusmenukeys.moc"
