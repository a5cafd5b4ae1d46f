/*
 * Exercises AppDelegate end to end against fakes that the fixture owns and hands to every delegate
 * through makeDelegate: a memory pasteboard, focus control, a hot-key recorder, a key sender and a
 * beeper. Before each case, init swaps in an empty in-memory keychain, clears the cached auth
 * state and the test folders, and writes the defaults that keep the guest sign-in and the
 * shortcuts sheet from appearing at launch. A case builds a delegate and calls
 * applicationDidFinishLaunching. It then drives the delegate through the fakes: it fires the
 * recorded hot-key handler, writes to the pasteboard or posts notifications. Finally it checks the
 * stores, the panel, the menu and the user defaults.
 */
#include "app/AppDelegate.h"
#include "app/MenuActions.h"
#include "chat/APIKeysStore.h"
#include "chat/Keychain.h"
#include "chat/LocalAuthStore.h"
#include "panel/Alert.h"
#include "platform/NotificationCenter.h"
#include "platform/PasteboardTypes.h"
#include "platform/UserDefaults.h"
#include "support/BlockingSecretBackend.h"
#include "support/CountingBeeper.h"
#include "support/FakeHostedService.h"
#include "support/FakeFocusControl.h"
#include "support/FakeKeySender.h"
#include "support/LoopMonitor.h"
#include "support/MemoryPasteboard.h"
#include "support/MemorySecretBackend.h"
#include "support/SyncWait.h"
#include "support/TestDeadline.h"
#include "support/TestFolders.h"

#include "panel/PanelParts.h"

#include <QApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <memory>
#include <set>

using namespace tallowick;

namespace {

// Keeps every registerHotKey call as a Grant, in call order, and keeps the event handler so a case
// can call it as if the system had delivered a press; unregistering does nothing.
class RecordingHotkeys : public HotkeyBackend {
public:
    struct Grant {
        quint32 keyCode;
        quint32 modifiers;
        quint32 id;
        // Defaulted equality lets QCOMPARE compare whole lists of grants at once.
        bool operator==(const Grant &) const = default;
    };
    // Always reports noErr, and the Ref is the grant count after appending: the first registration
    // gets Ref 1, the second 2, and so on.
    Registration registerHotKey(quint32 keyCode, quint32 modifiers, HotKeyID identifier) override
    {
        grants.append({keyCode, modifiers, identifier.id});
        return {noErr, Ref(grants.size())};
    }
    void unregisterHotKey(Ref) override {}
    void setEventHandler(EventHandler h) override { handler = std::move(h); }

    QList<Grant> grants;
    EventHandler handler;
};

// Builds a pasteboard item with one plain-text representation holding the UTF-8 bytes of text.
PasteboardItem textItem(const QString &text)
{
    return PasteboardItem{{PasteboardRepresentation{QString(uti::plainText), text.toUtf8()}}};
}

// Returns the first choice ModelStore offers for vendor. If it offers none, it returns a choice
// with an empty id and a placeholder model name, so chatVendorFor can still be called with it.
ModelStore::Choice choiceOf(ModelStore::Vendor vendor)
{
    for (const ModelStore::Choice &choice : ModelStore().choices()) {
        if (choice.vendor == vendor)
            return choice;
    }
    return {QString(), vendor, QStringLiteral("model"), QString()};
}

} // namespace

class TestAppDelegate : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    // First: it needs the shared key store before anything has read it.
    void launchAndHotKeyDoNotWaitForTheSecretStore();
    void vendorOfEachChoice_data();
    void vendorOfEachChoice();
    void clientIsRebuiltOnKeyAndModelChanges();
    void hotKeysAreRegisteredAtLaunch();
    void launchSetsTheApplicationIcon();
    void onlyCopiesAfterLaunchBecomeClips();
    void panelButtonsFollowTheStores();
    void panelListsAndClearChatHistory();
    void hotKeyRecordsTheTargetAndRaisesThePanelWithThePressTime();
    void shortcutsSheetAtLaunchUnlessTurnedOff_data();
    void shortcutsSheetAtLaunchUnlessTurnedOff();
    void loginStartedDuringTheFirstGuestSignInWins();

private:
    // Every delegate gets the fixture's fakes, a front-app lookup that always answers "Editor" (it
    // becomes the sourceApp of clips) and an accessibility-alert callback that does nothing.
    std::unique_ptr<AppDelegate> makeDelegate();

    // The fakes are fixture members so they outlive each delegate, which is destroyed at the end
    // of its test function.
    test::MemoryPasteboard m_pasteboard{true};
    test::FakeFocusControl m_focus;
    RecordingHotkeys m_hotkeys;
    test::FakeKeySender m_keys;
    test::CountingBeeper m_beeper;
};

void TestAppDelegate::init()
{
    // Fresh folders and an empty keychain for each case. Resetting LocalAuthStore's cache makes it
    // read that keychain again instead of keeping a token from an earlier case.
    test::useCleanTestFolders();
    setKeychainBackend(std::make_shared<test::MemorySecretBackend>());
    LocalAuthStore::resetCachedState();
    // No guest sign-in at launch: these cases are not about it, and it would still be waiting
    // on the network when the delegate goes.
    UserDefaults::setValue(LocalAuthStore::initialGuestSessionAvailableKey, false);
    // Nor the shortcuts sheet, which would come up over every case.
    UserDefaults::setValue(MenuActions::doNotShowShortcutsOnStartupKey, true);
    // The pasteboard already holds text before launch, so onlyCopiesAfterLaunchBecomeClips can
    // show that this text is not taken as a clip.
    m_pasteboard.writeItems({textItem("copied before launch")});
    // Clears frontmost and the raised list, so the raise counts in the hot-key case start at zero.
    m_focus = {};
    m_hotkeys.grants.clear();
}

void TestAppDelegate::cleanup()
{
    // Clearing all defaults also drops the two keys init wrote; init writes them again before the
    // next case.
    UserDefaults::clearAll();
}

std::unique_ptr<AppDelegate> TestAppDelegate::makeDelegate()
{
    return std::make_unique<AppDelegate>(Desktop{m_pasteboard, m_focus, m_hotkeys, m_keys, m_beeper,
                                                 [] { return std::optional<QString>(QStringLiteral("Editor")); },
                                                 [](const AccessibilityAlert &) {}});
}

// A Secret Service that does not answer (its daemon stopped) holds up neither the start, nor the
// panel, the menu or the key dialog: the main loop keeps turning while the store is being asked.
void TestAppDelegate::launchAndHotKeyDoNotWaitForTheSecretStore()
{
    // With findsAndWrites, both lookups and writes hang until release() is called.
    const auto backend = std::make_shared<test::BlockingSecretBackend>(test::BlockingSecretBackend::Blocks::findsAndWrites);
    setKeychainBackend(backend);
    // The timer can fire only while the main loop turns, so turnedWhileBlocked becomes true only
    // if the loop ran while the backend was still blocking.
    test::LoopMonitor monitor;
    bool turnedWhileBlocked = false;
    QTimer tick;
    connect(&tick, &QTimer::timeout, this, [&] { turnedWhileBlocked = turnedWhileBlocked || backend->isBlocking(); });
    tick.start(10);

    const auto delegate = makeDelegate();
    delegate->applicationDidFinishLaunching();
    QTRY_VERIFY(turnedWhileBlocked);
    // Hot key id 1 with press time 777, delivered through the recorded handler.
    m_hotkeys.handler(HotKeyEvent{{HotkeyManager::signature, 1}, 777});
    QTRY_VERIFY(delegate->promptPanel().isVisible());

    // The menu shows what is known: keys still loading, nobody signed in yet.
    delegate->controller()->rebuildMenu();
    QStringList titles;
    for (const QAction *action : delegate->controller()->menu()->actions()) {
        titles.append(action->text());
        // Submenu actions are flattened into the same list, so entries nested one level down are
        // found too.
        for (const QAction *inner : action->menu() ? action->menu()->actions() : QList<QAction *>())
            titles.append(inner->text());
    }
    // On failure the message lists every title joined by '|'.
    QVERIFY2(titles.contains(QStringLiteral("OpenAI…  (Loading…)")), qPrintable(titles.join(u'|')));
    QVERIFY(titles.contains(QStringLiteral("Login")));

    // A key typed meanwhile is stored once the store answers.
    delegate->controller()->actions().editAPIKey(APIKeysStore::Field::openAI);
    Alert *dialog = nullptr;
    // The assignment inside QTRY_VERIFY is retried until a modal Alert is active, and leaves
    // dialog pointing at it.
    QTRY_VERIFY(dialog = qobject_cast<Alert *>(QApplication::activeModalWidget()));
    QCOMPARE(dialog->title(), QStringLiteral("OpenAI API Key"));
    dialog->findChild<QLineEdit *>()->setText(QStringLiteral("sk-typed-while-stuck"));
    for (QPushButton *button : dialog->findChildren<QPushButton *>()) {
        if (button->text() == QStringLiteral("Save"))
            button->click();
    }
    QTRY_VERIFY(!QApplication::activeModalWidget());
    // The backend still blocking proves that the dialog closed without waiting for the store.
    QVERIFY(backend->isBlocking());
    // longestGapMs is the longest stretch the monitor saw the loop stand still. It must stay under
    // 2 s, but only where loopStallBoundsApply allows the bound.
    if (test::loopStallBoundsApply())
        QVERIFY2(monitor.longestGapMs() < 2000, qPrintable(QString::number(monitor.longestGapMs())));

    // Only after the release does the store finish loading and write the key that was queued.
    backend->release();
    QTRY_VERIFY(APIKeysStore::shared().isLoaded());
    QTRY_COMPARE(APIKeysStore::shared().openAIKey(), QStringLiteral("sk-typed-while-stuck"));
}

void TestAppDelegate::vendorOfEachChoice_data()
{
    QTest::addColumn<int>("vendor");
    // An empty storedBase means no base URL is written at all.
    QTest::addColumn<QString>("storedBase"); // "localProxy.baseURL"
    QTest::addColumn<QString>("expected");   // the key, or the hosted service's address

    using V = ModelStore::Vendor;
    QTest::newRow("OpenAI") << int(V::openai) << QString() << "key-openAI";
    QTest::newRow("Gemini") << int(V::gemini) << QString() << "key-gemini";
    QTest::newRow("Claude") << int(V::claude) << QString() << "key-anthropic";
    // Rows for the hosted vendor: a loopback http address is used as stored, while an address
    // without a scheme, or plain http to another host, falls back to the default hosted address.
    QTest::newRow("hosted, loopback address") << int(V::local) << "http://127.0.0.1:8080/api/"
                                              << "http://127.0.0.1:8080/api/";
    QTest::newRow("hosted, address without scheme") << int(V::local) << "api.example.com/v1/"
                                                    << "https://api.tallowick.invalid/";
    QTest::newRow("hosted, plain http to another machine") << int(V::local) << "http://example.com/"
                                                           << "https://api.tallowick.invalid/";
}

void TestAppDelegate::vendorOfEachChoice()
{
    QFETCH(int, vendor);
    QFETCH(QString, storedBase);
    QFETCH(QString, expected);

    APIKeysStore &keys = APIKeysStore::shared();
    // syncWait finishes each setKey before the next, so all three keys are in the shared store
    // before chatVendorFor reads it.
    for (const auto &[field, key] : {std::pair(APIKeysStore::Field::openAI, "key-openAI"),
                                     std::pair(APIKeysStore::Field::gemini, "key-gemini"),
                                     std::pair(APIKeysStore::Field::anthropic, "key-anthropic")})
        test::syncWait(APIKeysStore::setKey(&keys, field, QString::fromLatin1(key)));
    if (!storedBase.isEmpty())
        UserDefaults::setValue(LocalAuthStore::baseURLKey, storedBase);

    // The int column is cast back to Vendor.
    const ChatVendor result = chatVendorFor(choiceOf(ModelStore::Vendor(vendor)), keys);
    const QString got = std::visit(
        [](const auto &v) -> QString {
            // The check is made at compile time for each alternative of the variant: alternatives
            // with an apiKey member yield the key, and any other yields its baseURL.
            if constexpr (requires { v.apiKey; })
                return v.apiKey;
            else
                return v.baseURL.toString();
        },
        result.value);
    QCOMPARE(got, expected);
}

void TestAppDelegate::clientIsRebuiltOnKeyAndModelChanges()
{
    const auto delegate = makeDelegate();
    delegate->applicationDidFinishLaunching();
    const std::shared_ptr<ChatClient> first = delegate->chat();
    // A request running now keeps this client alive, whatever happens next.
    const std::weak_ptr<ChatClient> held = first;

    // Posting the change notice by hand, with no key changed, is enough to make the delegate build
    // a new client.
    NotificationCenter::instance().post(APIKeysStore::didChange);
    QTRY_VERIFY(delegate->chat() != first);
    // The old client outlives its replacement because `first` still shares ownership; replacing
    // the client does not invalidate holders.
    QVERIFY(!held.expired());

    const std::shared_ptr<ChatClient> second = delegate->chat();
    // Selecting through a separate ModelStore instance still reaches the delegate, so the
    // selection is not tied to one instance.
    ModelStore().select(choiceOf(ModelStore::Vendor::claude).id);
    QTRY_VERIFY(delegate->chat() != second);
    // The new selection resolves to the ChatVendor::Claude alternative with the keys now in the
    // shared store.
    QVERIFY(std::holds_alternative<ChatVendor::Claude>(
        chatVendorFor(ModelStore().selected(), APIKeysStore::shared()).value));
}

void TestAppDelegate::hotKeysAreRegisteredAtLaunch()
{
    const auto delegate = makeDelegate();
    delegate->applicationDidFinishLaunching();
    // V is 9 and Space 49; Command 0x100, Shift 0x200, Option 0x800, Control 0x1000.
    const QList<RecordingHotkeys::Grant> expected{{9, 0x1800, 1}, {49, 0x1100, 3}, {9, 0x300, 2}};
    QCOMPARE(m_hotkeys.grants, expected);
    QVERIFY(bool(m_hotkeys.handler));
}

// Our windows and alerts show it from then on.
void TestAppDelegate::launchSetsTheApplicationIcon()
{
    // Clearing the icon first makes sure the icon checked below was set by the launch.
    QGuiApplication::setWindowIcon(QIcon());
    const auto delegate = makeDelegate();
    delegate->applicationDidFinishLaunching();
    const QIcon icon = QGuiApplication::windowIcon();
    QVERIFY(!icon.isNull());
    for (const int side : {16, 48, 256}) {
        // Converting to ARGB32 makes pixel() carry alpha for the corner checks.
        const QImage image = icon.pixmap(side, side).toImage().convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(image.size(), QSize(side, side));
        // The drawing on its tile: two colours at least, and the tile's rounded corners free.
        QSet<QRgb> colours;
        for (int y = 0; y < side; ++y) {
            for (int x = 0; x < side; ++x)
                colours.insert(image.pixel(x, y));
        }
        QVERIFY(colours.size() >= 3);
        // The top-left corner pixel must be fully transparent. The point a tenth of the way down
        // the centre column must be opaque: at side 48 that is pixel (24, 4).
        QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
        QCOMPARE(image.pixelColor(side / 2, side / 10).alpha(), 255);
    }
}

void TestAppDelegate::onlyCopiesAfterLaunchBecomeClips()
{
    const auto delegate = makeDelegate();
    delegate->applicationDidFinishLaunching();
    // Gives the pasteboard watcher time to look. Had the text written before launch been taken, it
    // would show here.
    QTest::qWait(50);
    QVERIFY(delegate->store().items().isEmpty());

    m_pasteboard.writeItems({textItem("copied after launch")});
    // QTRY, because the clip reaches the store through the event loop.
    QTRY_COMPARE(delegate->store().items().size(), 1);
    QCOMPARE(delegate->store().items().first().content, std::optional<QString>(QStringLiteral("copied after launch")));
    // sourceApp comes from the front-app lookup given in makeDelegate.
    QCOMPARE(delegate->store().items().first().sourceApp, std::optional<QString>(QStringLiteral("Editor")));
}

void TestAppDelegate::panelButtonsFollowTheStores()
{
    const auto delegate = makeDelegate();
    delegate->applicationDidFinishLaunching();
    PromptPanel &panel = delegate->promptPanel();
    delegate->showPromptPanel();
    // With empty history, no saved prompts and no clips, all three buttons start disabled.
    QVERIFY(!test::parts(panel).historyButton()->isEnabled());
    QVERIFY(!test::parts(panel).savedPromptsButton()->isEnabled());
    QVERIFY(!test::parts(panel).addContextButton()->isEnabled()); // no clips yet

    delegate->history().append(ChatTurn{ChatTurn::Who::user, QStringLiteral("question"), 0});
    // Checked without waiting, so the button state follows the history as soon as it changes.
    QVERIFY(test::parts(panel).historyButton()->isEnabled());
    delegate->history().clear();
    QVERIFY(!test::parts(panel).historyButton()->isEnabled());

    // A fresh SavedPromptsStore, not one the delegate holds, still reaches the panel.
    SavedPromptsStore().add(QStringLiteral("Summarise"));
    QVERIFY(test::parts(panel).savedPromptsButton()->isEnabled());
    SavedPromptsStore().clear();
    QVERIFY(!test::parts(panel).savedPromptsButton()->isEnabled());
}

void TestAppDelegate::panelListsAndClearChatHistory()
{
    QJsonArray turns;
    // 150 user turns, with times 0 to 149, are written straight to the history file before launch
    // so that the delegate loads them.
    for (int i = 0; i < 150; ++i)
        turns.append(toJson(ChatTurn{ChatTurn::Who::user, QStringLiteral("turn %1").arg(i), double(i)}));
    QFile file(ChatHistoryStore::defaultURL());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(turns).toJson());
    file.close();

    const auto delegate = makeDelegate();
    delegate->applicationDidFinishLaunching();
    const QList<ChatTurn> shown = delegate->historyTurns();
    // Only the latest 100 are listed, oldest first: 150 − 100 = 50, so "turn 50" comes first and
    // "turn 149" last.
    QCOMPARE(shown.size(), 100);
    QCOMPARE(shown.first().text, QStringLiteral("turn 50"));
    QCOMPARE(shown.last().text, QStringLiteral("turn 149"));

    SavedPromptsStore saved;
    saved.add(QStringLiteral("older prompt"));
    saved.add(QStringLiteral("newer prompt"));
    // Saved prompts are listed newest first, the reverse of the order they were added.
    QCOMPARE(delegate->savedPrompts(), (QStringList{QStringLiteral("newer prompt"), QStringLiteral("older prompt")}));

    // The panel's Clear Chat History reaches the store.
    Q_EMIT delegate->promptPanel().clearChatHistoryHandler();
    QVERIFY(delegate->history().turns().isEmpty());
    QVERIFY(delegate->historyTurns().isEmpty());
}

void TestAppDelegate::hotKeyRecordsTheTargetAndRaisesThePanelWithThePressTime()
{
    const auto delegate = makeDelegate();
    delegate->applicationDidFinishLaunching();
    m_pasteboard.writeItems({textItem("a clip")});
    // The clip must be stored before the press, so that the panel opens with one context item.
    QTRY_COMPARE(delegate->store().items().size(), 1);
    const AppHandle editor{42, QStringLiteral("Editor"), 4242};
    // The frontmost app is set before the press, so that the hot key sees it when it fires.
    m_focus.frontmost = editor;

    QVERIFY(bool(m_hotkeys.handler));
    m_hotkeys.handler(HotKeyEvent{{HotkeyManager::signature, 1}, 777});
    PromptPanel &panel = delegate->promptPanel();
    QTRY_VERIFY(panel.isVisible());
    // Each entry in raised pairs a window with a press time. The panel's own window must be raised
    // with the 777 carried by the event.
    QTRY_COMPARE(m_focus.raised.size(), 1);
    QCOMPARE(m_focus.raised.first().first.data(), panel.windowHandle());
    QCOMPARE(m_focus.raised.first().second, 777u);
    QVERIFY(test::parts(panel).addContextButton()->isEnabled());
    // The only clip, at index 0, is preselected as context.
    QCOMPARE(panel.contextSelection().selectedContextIndices(), QList<int>{0});

    // The other hot key opens the same panel, raised with its own press time.
    m_hotkeys.handler(HotKeyEvent{{HotkeyManager::signature, 3}, 778});
    QTRY_COMPARE(m_focus.raised.size(), 2);
    QCOMPARE(m_focus.raised.last().second, 778u);
}

void TestAppDelegate::shortcutsSheetAtLaunchUnlessTurnedOff_data()
{
    // A QVariant column lets a row leave the key absent.
    QTest::addColumn<QVariant>("doNotShow"); // "StatusBarController.DoNotShowShortcutsOnStartup.v1"
    QTest::addColumn<bool>("shown");

    QTest::newRow("nothing stored") << QVariant() << true;
    QTest::newRow("turned off") << QVariant(true) << false;
}

void TestAppDelegate::shortcutsSheetAtLaunchUnlessTurnedOff()
{
    QFETCH(QVariant, doNotShow);
    QFETCH(bool, shown);

    // init stores true under this key, so the "nothing stored" row has to remove it.
    if (doNotShow.isValid())
        UserDefaults::setValue(MenuActions::doNotShowShortcutsOnStartupKey, doNotShow);
    else
        UserDefaults::remove(MenuActions::doNotShowShortcutsOnStartupKey);
    // Collects the visible top-level Alerts titled "Shortcuts".
    const auto sheets = [] {
        QList<Alert *> found;
        for (QWidget *window : QApplication::topLevelWidgets()) {
            if (auto *alert = qobject_cast<Alert *>(window); alert && alert->isVisible() && alert->title() == "Shortcuts")
                found.append(alert);
        }
        return found;
    };

    const std::unique_ptr<AppDelegate> delegate = makeDelegate();
    delegate->applicationDidFinishLaunching();
    QVERIFY(delegate->controller());
    // The fixed wait gives a sheet time to show, so the "turned off" row cannot pass only because
    // it looked too early; QTRY then also covers a slow sheet in the other row.
    QTest::qWait(500);
    QTRY_COMPARE(sheets().size(), shown ? 1 : 0);
    // Closes any sheet, so that it does not stay on screen into the next case.
    for (Alert *alert : sheets())
        alert->reject();
}

// On a first launch the guest sign-in is still on its way when the user logs in from the menu:
// the guest session that then arrives is dropped, and the login completes.
void TestAppDelegate::loginStartedDuringTheFirstGuestSignInWins()
{
    test::FakeHostedService service;
    const QString user = QStringLiteral("user@example.com");
    const QString password = QStringLiteral("secret");
    service.addUser(user, password);
    // Points the auth store at the fake service and turns the launch guest sign-in back on after
    // init turned it off.
    UserDefaults::setValue(LocalAuthStore::baseURLKey, service.baseURL().toString());
    UserDefaults::setValue(LocalAuthStore::initialGuestSessionAvailableKey, true);
    // The guest session arrives while the login waits for its answer.
    service.setDelay(QStringLiteral("auth/guest"), 300);
    service.setDelay(QStringLiteral("auth/jwt/login"), 2000);

    const auto delegate = makeDelegate();
    delegate->applicationDidFinishLaunching();
    // Waiting for the guest request makes sure the login starts while the guest sign-in is under
    // way.
    QTRY_COMPARE(service.requestsTo(QStringLiteral("auth/guest")).size(), 1);
    AccountDialogs &account = delegate->controller()->account();
    account.startSignIn(user, password, SignInTask::login);
    QTRY_VERIFY(!account.isFlowRunning());
    const std::optional<QString> access = LocalAuthStore::accessToken();
    QVERIFY(access);
    // The stored access token must belong to the user who logged in, not to the guest session.
    QCOMPARE(service.subjectOf(*access), user);
    QCOMPARE(UserDefaults::value(LocalAuthStore::identityKey).toString(), user);
    QCOMPARE(UserDefaults::value(LocalAuthStore::isGuestKey), QVariant(false));
    // No Alert may be left visible, so the flow finished without showing an error.
    for (QWidget *window : QApplication::topLevelWidgets())
        QVERIFY(!qobject_cast<Alert *>(window) || !window->isVisible());
}

int main(int argc, char **argv)
{
    // Set before QApplication is constructed, so that widgets can be created without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TestAppDelegate test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_appdelegate.moc"
