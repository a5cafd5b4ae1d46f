/*
 * Tests the account dialogs against a fake hosted service, an in-memory secret store and a
 * counting beeper. For each case, init resets folders, secret backend and cached auth state,
 * points the base URL at the fake service, and builds a fresh AccountDialogs with a present
 * callback that counts and may defer, plus a rebuild callback that counts. A case opens a dialog
 * through the member pointer from shapeOf, finds the visible Alert among top-level widgets, fills
 * line edits through their labels' buddies and presses a button. It then waits for the flow to end
 * and checks requests, stored tokens, identity, rebuilds and logged lines. cleanup waits out any
 * flow, rejects leftover alerts and flushes deferred deletes before destroying the dialogs.
 */
#include "app/AccountDialogs.h"
#include "chat/LocalAuthTestSupport.h"
#include "panel/Alert.h"
#include "panel/PanelTestMain.h"
#include "platform/HttpSession.h"
#include "support/BlockingSecretBackend.h"
#include "support/CountingBeeper.h"
#include "support/LogLines.h"
#include "support/TestDeadline.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace tallowick;
using namespace tallowick::test;

// Registers ScriptedResponse as a metatype so QTest::addColumn<ScriptedResponse> and QFETCH can
// carry it in data rows.
Q_DECLARE_METATYPE(tallowick::test::ScriptedResponse)

namespace {

// Route names on the fake service; requestsTo, path and scriptNext take these, and the late-answer
// case holds one of them.
const QString kLogin = QStringLiteral("auth/jwt/login");
const QString kRegister = QStringLiteral("auth/register");
const QString kUpgrade = QStringLiteral("auth/upgrade");
const QString kForgot = QStringLiteral("auth/forgot-password");
// The alert text expected when the account changed under a running flow; the logged line must
// carry it too.
const QString kChanged = QStringLiteral("The account changed while this request was running.");

// forgotPassword opens the same dialog as login and differs only in the button pressed.
enum class Dialog { login, registration, upgrade, forgotPassword };

// How to open a dialog, the title to find its alert by, and the button that submits it.
struct DialogShape {
    void (AccountDialogs::*open)();
    QString title;
    QString confirm;
};

// Example: Dialog::forgotPassword opens loginToLocalProxy, finds the alert titled "Login" and
// presses "Forgot Password". After the switch, an empty shape is returned.
DialogShape shapeOf(Dialog dialog)
{
    switch (dialog) {
    case Dialog::login:
        return {&AccountDialogs::loginToLocalProxy, QStringLiteral("Login"), QStringLiteral("Login")};
    case Dialog::forgotPassword:
        return {&AccountDialogs::loginToLocalProxy, QStringLiteral("Login"), QStringLiteral("Forgot Password")};
    case Dialog::registration:
        return {&AccountDialogs::registerLocalProxy, QStringLiteral("Register account"), QStringLiteral("Register")};
    case Dialog::upgrade:
        return {&AccountDialogs::upgradeGuestAccount, QStringLiteral("Create Account"), QStringLiteral("Create Account")};
    }
    return {};
}

QList<Alert *> shownAlerts()
{
    QList<Alert *> shown;
    // Scans every top-level widget and keeps only visible Alerts, so an alert that was rejected
    // but not yet deleted does not count.
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (auto *alert = qobject_cast<Alert *>(window); alert && alert->isVisible())
            shown.append(alert);
    }
    return shown;
}

Alert *shownAlert(const QString &title)
{
    // The first visible alert whose title matches exactly, or null when none does.
    for (Alert *alert : shownAlerts()) {
        if (alert->title() == title)
            return alert;
    }
    return nullptr;
}

// The field a label names in the alert's grid.
QLineEdit *field(Alert *alert, const QString &label)
{
    // Relies on the dialog setting each label's buddy; null when no label has exactly this text or
    // its buddy is not a line edit.
    for (QLabel *candidate : alert->findChildren<QLabel *>()) {
        if (candidate->text() == label)
            return qobject_cast<QLineEdit *>(candidate->buddy());
    }
    return nullptr;
}

bool press(Alert *alert, const QString &title)
{
    // Clicks the first push button with exactly this text, synchronously; false lets callers fail
    // with QVERIFY when the button is missing.
    for (QPushButton *button : alert->findChildren<QPushButton *>()) {
        if (button->text() == title) {
            button->click();
            return true;
        }
    }
    return false;
}

QJsonObject bodyOf(const RecordedRequest &request)
{
    // A body that is not a JSON object gives an empty object, so value() then returns undefined.
    return QJsonDocument::fromJson(request.body).object();
}

QString identity()
{
    // The signed-in identity as kept in UserDefaults; an empty string when the key is unset.
    return UserDefaults::value(LocalAuthStore::identityKey).toString();
}

// The account's lines among what was logged (the offscreen platform adds its own).
QStringList accountLines(const LogLines &log)
{
    // Keeps lines that contain "tallowick: " anywhere, dropping platform messages, so each
    // expected line is compared whole.
    return log.lines.filter(QStringLiteral("tallowick: "));
}

// The suffix every failure line must end with, showing the service's body was left out.
const QString kBodyNotLogged = QStringLiteral(" (the answer's body is not logged)");

} // namespace

// Lets Dialog values travel in data columns.
Q_DECLARE_METATYPE(Dialog)

class TestAccountDialogs : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // QtTest runs init before and cleanup after each run of a test function, including each data
    // row.
    void init();
    void cleanup();
    void dialogsOpenAfterTheMenuAndCancelStartsNothing_data();
    void dialogsOpenAfterTheMenuAndCancelStartsNothing();
    void loginStoresTheAddressAsTyped();
    void failuresShowTheServiceTextAndStoreNothing_data();
    void failuresShowTheServiceTextAndStoreNothing();
    void passwordReset_data();
    void passwordReset();
    void upgradeTurnsTheGuestIntoTheAccount_data();
    void upgradeTurnsTheGuestIntoTheAccount();
    void logout_data();
    void logout();
    void aSecondFlowIsRefusedWhileOneRuns();
    void aLateAnswerLeavesTheAccountAlone_data();
    void aLateAnswerLeavesTheAccountAlone();
    void storeThatDoesNotAnswerHoldsUpNoDialog();

private:
    // Opens the dialog, fills the fields named by their labels and presses the dialog's button.
    void submit(Dialog dialog, const QList<QPair<QString, QString>> &values);
    // Saves tokens the fake service issued for a guest subject and waits for the save to finish.
    void signInAsGuest();
    // Waits for the flow to end and for the one alert it shows.
    Alert *resultAlert(const QString &title);

    // Recreated in init, so users, scripted answers and recorded requests start empty for every
    // case.
    std::unique_ptr<FakeHostedService> m_service;
    // Kept so cases can read what the flows stored and count how often the store was read.
    std::shared_ptr<MemorySecretBackend> m_backend;
    HttpSession m_http;
    CountingBeeper m_beeper;
    // Rebuilt for each case because it holds the present and rebuild callbacks capturing this
    // fixture's counters.
    std::unique_ptr<AccountDialogs> m_dialogs;
    // With deferPresent, presented blocks wait here as they would for the menu to close.
    bool m_deferPresent = false;
    // Blocks held back while m_deferPresent is true; a case runs them by hand.
    QList<std::function<void()>> m_pending;
    // Counts every call to present, whether the block ran at once or was queued.
    int m_presented = 0;
    // Counts the calls of the rebuild callback passed to AccountDialogs.
    int m_rebuilds = 0;
};

void TestAccountDialogs::init()
{
    m_service = std::make_unique<FakeHostedService>();
    // As useCleanAccount, except that the offscreen platform may say what it cannot do for a window.
    useCleanTestFolders();
    // A fresh backend and a reset cache, so no token or state from an earlier case survives.
    m_backend = std::make_shared<MemorySecretBackend>();
    setKeychainBackend(m_backend);
    LocalAuthStore::resetCachedState();
    // Sends all auth requests to the fake service.
    UserDefaults::setValue(LocalAuthStore::baseURLKey, m_service->baseURL().toString());
    // The negative lookahead fails the case on any warning unless it begins with "This plugin does
    // not support ".
    QTest::failOnWarning(QRegularExpression(QStringLiteral("^(?!This plugin does not support ).*")));
    // The test object lives across cases, so the counters and the queue are reset by hand.
    m_beeper.count = 0;
    m_deferPresent = false;
    m_pending.clear();
    m_presented = 0;
    m_rebuilds = 0;
    // Counts the call, then either runs the block now or queues it, as the menu would hold it
    // until it closes.
    const auto present = [this](std::function<void()> block) {
        ++m_presented;
        if (m_deferPresent)
            m_pending.append(std::move(block));
        else
            block();
    };
    // Built last, after the state its callbacks touch has been reset.
    m_dialogs = std::make_unique<AccountDialogs>(m_http, m_beeper, present, [this] { ++m_rebuilds; });
}

void TestAccountDialogs::cleanup()
{
    // Waits for any running flow to finish before teardown, so no answer arrives for dialogs that
    // are gone.
    QTRY_VERIFY(!m_dialogs->isFlowRunning());
    // Rejects leftover alerts so the next case's shownAlerts starts empty.
    for (Alert *alert : shownAlerts())
        alert->reject();
    // Deletes objects scheduled with deleteLater now, before the next case scans the top-level
    // widgets.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_dialogs.reset();
}

void TestAccountDialogs::submit(Dialog dialog, const QList<QPair<QString, QString>> &values)
{
    const DialogShape shape = shapeOf(dialog);
    (m_dialogs.get()->*shape.open)();
    Alert *alert = shownAlert(shape.title);
    QVERIFY(alert);
    for (const auto &[label, value] : values) {
        QLineEdit *edit = field(alert, label);
        QVERIFY2(edit, qPrintable(label));
        edit->setText(value);
    }
    // Pressing the confirm button starts the flow; callers wait for it with isFlowRunning or
    // resultAlert.
    QVERIFY(press(alert, shape.confirm));
}

void TestAccountDialogs::signInAsGuest()
{
    const FakeHostedService::Tokens tokens = m_service->issueTokens(QStringLiteral("guest:0F1E2D3C4B5A"));
    QVERIFY(syncWait(LocalAuthStore::saveTokens(tokens.accessToken, tokens.refreshToken, QStringLiteral("Guest 3C4B5A"), true)));
}

Alert *TestAccountDialogs::resultAlert(const QString &title)
{
    // Waits up to testDeadlineMs for the flow to end and the titled alert to be visible; null on
    // timeout.
    if (!QTest::qWaitFor([&] { return !m_dialogs->isFlowRunning() && shownAlert(title); }, testDeadlineMs()))
        return nullptr;
    // It must also be the only visible alert, so a second alert makes the caller's QVERIFY fail.
    return shownAlerts().size() == 1 ? shownAlert(title) : nullptr;
}

void TestAccountDialogs::dialogsOpenAfterTheMenuAndCancelStartsNothing_data()
{
    QTest::addColumn<Dialog>("dialog");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("buttons");
    QTest::addColumn<QStringList>("labels");
    const QStringList credentials{QStringLiteral("Email"), QStringLiteral("Password")};
    // Each row names the informative text, the buttons in their shown order and the field labels.
    QTest::newRow("login") << Dialog::login << QStringLiteral("Enter your Tallowick credentials")
                           << QStringList{QStringLiteral("Login"), QStringLiteral("Cancel"),
                                          QStringLiteral("Forgot Password")}
                           << credentials;
    QTest::newRow("register") << Dialog::registration << QStringLiteral("Create a new Tallowick account.")
                              << QStringList{QStringLiteral("Register"), QStringLiteral("Cancel")} << credentials;
    QTest::newRow("upgrade") << Dialog::upgrade << QStringLiteral("Create a full account for this guest session.")
                             << QStringList{QStringLiteral("Create Account"), QStringLiteral("Cancel")} << credentials;
}

void TestAccountDialogs::dialogsOpenAfterTheMenuAndCancelStartsNothing()
{
    QFETCH(Dialog, dialog);
    QFETCH(QString, text);
    QFETCH(QStringList, buttons);
    QFETCH(QStringList, labels);
    const DialogShape shape = shapeOf(dialog);
    // With presenting deferred, nothing may show until the queued block runs.
    m_deferPresent = true;
    (m_dialogs.get()->*shape.open)();
    QVERIFY(shownAlerts().isEmpty());
    QCOMPARE(m_pending.size(), 1);
    m_pending.takeFirst()();

    Alert *alert = shownAlert(shape.title);
    QVERIFY(alert);
    QCOMPARE(alert->informativeText(), text);
    QCOMPARE(alert->buttonTitles(), buttons);
    for (const QString &label : labels) {
        QLineEdit *edit = field(alert, label);
        QVERIFY2(edit, qPrintable(label));
        // Only the Password field hides what is typed; every other field echoes normally.
        QCOMPARE(edit->echoMode(), label == QStringLiteral("Password") ? QLineEdit::Password : QLineEdit::Normal);
        QVERIFY(!edit->placeholderText().isEmpty());
        // The field's parent is checked to be 360 pixels wide.
        QCOMPARE(edit->parentWidget()->width(), 360);
        // Text is typed into every field so the cancel below proves typed values start nothing.
        edit->setText(QStringLiteral("user@example.com"));
    }
    // QTRY because focus lands through the event loop; the first label's field must receive it.
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(field(alert, labels.first())));

    // Snapshot of secret-store reads; cancelling must not add any.
    const int reads = m_backend->calls(Operation::find);
    QVERIFY(press(alert, QStringLiteral("Cancel")));
    // Gives any work wrongly started by Cancel time to show up before the checks.
    QTest::qWait(100);
    QVERIFY(!m_dialogs->isFlowRunning());
    QVERIFY(m_service->server().requests().isEmpty());
    QCOMPARE(m_backend->calls(Operation::find), reads);
    QVERIFY(shownAlerts().isEmpty());
    QCOMPARE(m_presented, 1);
}

void TestAccountDialogs::loginStoresTheAddressAsTyped()
{
    // The address keeps its trailing space: the service user, the token subject and the stored
    // identity must all equal the untrimmed text.
    const QString typed = kUser + QStringLiteral(" ");
    m_service->addUser(typed, kPassword);
    // The store changes behind the cache; the flow starts from what the store holds.
    loadState();
    QVERIFY(LocalAuthStore::cachedState());
    // The state is written straight to the backend after the cache was loaded; the deviceID
    // surviving the login shows the flow began from the store, not the cache.
    storeState(*m_backend, R"({"deviceID":"device-from-store"})");
    submit(Dialog::login, {{QStringLiteral("Email"), typed}, {QStringLiteral("Password"), kPassword}});
    // Still running right after the press, so the request runs asynchronously.
    QVERIFY(m_dialogs->isFlowRunning());
    QTRY_VERIFY(!m_dialogs->isFlowRunning());

    QCOMPARE(m_service->requestsTo(kLogin).size(), 1);
    const std::optional<QString> access = LocalAuthStore::accessToken();
    QVERIFY(access);
    QCOMPARE(m_service->subjectOf(*access), typed);
    QCOMPARE(storedState(*m_backend).value(QStringLiteral("accessToken")).toString(), *access);
    QCOMPARE(storedState(*m_backend).value(QStringLiteral("deviceID")).toString(), QStringLiteral("device-from-store"));
    QCOMPARE(identity(), typed);
    QCOMPARE(UserDefaults::value(LocalAuthStore::isGuestKey), QVariant(false));
    // One successful sign-in rebuilds exactly once.
    QCOMPARE(m_rebuilds, 1);
    QVERIFY(shownAlerts().isEmpty());
}

void TestAccountDialogs::failuresShowTheServiceTextAndStoreNothing_data()
{
    QTest::addColumn<Dialog>("dialog");
    QTest::addColumn<bool>("asGuest");
    QTest::addColumn<QString>("route");
    QTest::addColumn<ScriptedResponse>("answer");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("accountMade");
    // Once, under the account's category, without the body the service sent.
    QTest::addColumn<QString>("logged");
    // A 503 whose detail field is the text the alert is expected to show.
    const ScriptedResponse unavailable = ScriptedResponse::json(503, R"({"detail":"Service unavailable"})");
    // No scripted answer here: kUser exists with another password, so the service itself rejects
    // the login with HTTP 400.
    QTest::newRow("login, wrong password") << Dialog::login << false << QString() << ScriptedResponse()
                                           << QStringLiteral("Login Failed")
                                           << QStringLiteral("Incorrect email or password. Please try again.") << false
                                           << QStringLiteral("tallowick: Login Failed: HTTP 400") + kBodyNotLogged;
    QTest::newRow("registration refused") << Dialog::registration << false << kRegister << unavailable
                                          << QStringLiteral("Registration Failed") << QStringLiteral("Service unavailable")
                                          << false
                                          << QStringLiteral("tallowick: Registration Failed: HTTP 503") + kBodyNotLogged;
    // The account exists on the service, and this program stays signed out.
    QTest::newRow("registered, sign-in fails") << Dialog::registration << false << kLogin << unavailable
                                               << QStringLiteral("Registration Failed")
                                               << QStringLiteral("Service unavailable") << true
                                               << QStringLiteral("tallowick: Registration Failed: HTTP 503") + kBodyNotLogged;
    // The answer echoes the password: the alert shows what came, the log does not.
    QTest::newRow("upgrade refused") << Dialog::upgrade << true << kUpgrade
                                     << ScriptedResponse::json(409, R"({"detail":"taken: pa ss&w=rd+1"})")
                                     << QStringLiteral("Upgrade Failed")
                                     << QStringLiteral(R"(Auth HTTP 409: {"detail":"taken: pa ss&w=rd+1"})") << false
                                     << QStringLiteral("tallowick: Upgrade Failed: HTTP 409") + kBodyNotLogged;
    QTest::newRow("reset refused") << Dialog::forgotPassword << false << kForgot << unavailable
                                   << QStringLiteral("Password Reset Failed") << QStringLiteral("Service unavailable")
                                   << false
                                   << QStringLiteral("tallowick: Password Reset Failed: HTTP 503") + kBodyNotLogged;
}

void TestAccountDialogs::failuresShowTheServiceTextAndStoreNothing()
{
    QFETCH(Dialog, dialog);
    QFETCH(bool, asGuest);
    QFETCH(QString, route);
    QFETCH(ScriptedResponse, answer);
    QFETCH(QString, title);
    QFETCH(QString, text);
    QFETCH(bool, accountMade);
    QFETCH(QString, logged);
    // Captures what is logged during the case; the end compares the account lines with exactly one
    // expected line.
    const LogLines log("tallowick.auth");
    // kUser exists with a different password, so the login row fails and the other rows use an
    // address the service lacks.
    m_service->addUser(kUser, QStringLiteral("another password"));
    if (asGuest)
        signInAsGuest();
    // An empty route leaves the service to answer normally.
    if (!route.isEmpty())
        m_service->scriptNext(route, answer);
    // Snapshot of token and identity; after a failure both must equal these.
    const QJsonObject stateBefore = storedState(*m_backend);
    const QString identityBefore = identity();
    const QString email = QStringLiteral("new@example.com");

    submit(dialog, {{QStringLiteral("Email"), dialog == Dialog::login ? kUser : email},
                    {QStringLiteral("Password"), kPassword}});
    Alert *alert = resultAlert(title);
    QVERIFY(alert);
    QCOMPARE(alert->informativeText(), text);
    QCOMPARE(alert->buttonTitles(), QStringList{QStringLiteral("OK")});

    // A guest stays signed in after a failed upgrade; every other row stays signed out.
    QCOMPARE(LocalAuthStore::accessToken().has_value(), asGuest);
    QCOMPARE(storedState(*m_backend).value(QStringLiteral("accessToken")),
             stateBefore.value(QStringLiteral("accessToken")));
    QCOMPARE(identity(), identityBefore);
    QCOMPARE(m_rebuilds, 0);
    // Only the row where registration succeeded but the sign-in failed leaves the new account on
    // the service.
    QCOMPARE(m_service->hasUser(email), accountMade);
    QCOMPARE(accountLines(log), QStringList{logged});
}

void TestAccountDialogs::passwordReset_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("sent");
    // Empty or blank input sends nothing and shows guidance; surrounding spaces and tabs are
    // trimmed from what is sent.
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("spaces only") << QStringLiteral("   ") << QString();
    QTest::newRow("spaces around") << QStringLiteral("  user@example.com \t") << kUser;
}

void TestAccountDialogs::passwordReset()
{
    QFETCH(QString, typed);
    QFETCH(QString, sent);
    submit(Dialog::forgotPassword, {{QStringLiteral("Email"), typed}, {QStringLiteral("Password"), kPassword}});
    // The alert title depends on whether a request was sent.
    const QString title = sent.isEmpty() ? QStringLiteral("Password Reset") : QStringLiteral("Reset Email Sent");
    Alert *alert = resultAlert(title);
    QVERIFY(alert);
    QCOMPARE(alert->informativeText(),
             sent.isEmpty() ? QStringLiteral("Enter your email address, then choose Forgot Password.")
                            : QStringLiteral("If an account exists for user@example.com, password reset "
                                             "instructions have been sent."));
    const QList<RecordedRequest> requests = m_service->server().requests();
    QCOMPARE(requests.size(), sent.isEmpty() ? 0 : 1);
    if (!sent.isEmpty()) {
        QCOMPARE(requests.first().path, m_service->path(kForgot));
        QCOMPARE(bodyOf(requests.first()).value(QStringLiteral("email")).toString(), sent);
    }
    // A reset request never signs anyone in.
    QVERIFY(!LocalAuthStore::accessToken());
}

void TestAccountDialogs::upgradeTurnsTheGuestIntoTheAccount_data()
{
    QTest::addColumn<bool>("expired");
    QTest::newRow("valid guest token") << false;
    // The upgrade refreshes the guest's tokens on its way: that is no change of account.
    QTest::newRow("expired guest token") << true;
}

void TestAccountDialogs::upgradeTurnsTheGuestIntoTheAccount()
{
    QFETCH(bool, expired);
    signInAsGuest();
    // The service now rejects the guest's access token, so the flow must refresh it once before
    // upgrading.
    if (expired)
        m_service->expireAccessTokens(FakeHostedService::ExpiredSignal::headerInvalidToken);
    submit(Dialog::upgrade, {{QStringLiteral("Email"), kUser}, {QStringLiteral("Password"), kPassword}});
    QTRY_VERIFY(!m_dialogs->isFlowRunning());

    // A refresh happens only in the expired row.
    QCOMPARE(m_service->requestsTo(QStringLiteral("auth/jwt/refresh")).size(), expired ? 1 : 0);
    // The service now holds the typed password for kUser.
    QCOMPARE(m_service->passwordOf(kUser), kPassword);
    const std::optional<QString> access = LocalAuthStore::accessToken();
    QVERIFY(access);
    QCOMPARE(m_service->subjectOf(*access), kUser);
    QCOMPARE(identity(), kUser);
    QCOMPARE(UserDefaults::value(LocalAuthStore::isGuestKey), QVariant(false));
    // The upgrade counts as one change of account, even when a refresh ran first.
    QCOMPARE(m_rebuilds, 1);
    QVERIFY(shownAlerts().isEmpty());
}

void TestAccountDialogs::logout_data()
{
    QTest::addColumn<bool>("asGuest");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("signedOut");
    // Only a guest is asked to confirm; a full account signs out without a question.
    QTest::newRow("guest, Cancel") << true << QStringLiteral("Cancel") << false;
    QTest::newRow("guest, Log Out") << true << QStringLiteral("Log Out") << true;
    QTest::newRow("full account asks nothing") << false << QString() << true;
}

void TestAccountDialogs::logout()
{
    QFETCH(bool, asGuest);
    QFETCH(QString, answer);
    QFETCH(bool, signedOut);
    if (asGuest)
        signInAsGuest();
    else
        signIn(*m_service);
    // present is called once whether or not a confirmation alert is shown.
    m_dialogs->logoutLocalProxy();
    QCOMPARE(m_presented, 1);

    Alert *alert = shownAlert(QStringLiteral("Log out of guest account?"));
    QCOMPARE(alert != nullptr, asGuest);
    if (alert) {
        QCOMPARE(alert->informativeText(), QStringLiteral("This guest session cannot be recovered once you log out."));
        QCOMPARE(alert->buttonTitles(), (QStringList{QStringLiteral("Log Out"), QStringLiteral("Cancel")}));
        QVERIFY(press(alert, answer));
    }
    QVERIFY(shownAlerts().isEmpty());
    // The token is cleared at once; the stored state is cleared later, hence QTRY below.
    QCOMPARE(!LocalAuthStore::accessToken(), signedOut);
    QTRY_COMPARE(storedState(*m_backend).contains(QStringLiteral("accessToken")), !signedOut);
    QTRY_COMPARE(m_rebuilds, signedOut ? 1 : 0);
    // Logging out sends nothing to the service.
    QVERIFY(m_service->server().requests().isEmpty());
}

void TestAccountDialogs::aSecondFlowIsRefusedWhileOneRuns()
{
    m_service->addUser(kUser, kPassword);
    // The 300 ms delay keeps the first login running while every other attempt is tried.
    m_service->setDelay(kLogin, 300);
    m_dialogs->startSignIn(kUser, kPassword, SignInTask::login);
    QVERIFY(m_dialogs->isFlowRunning());

    const QString other = QStringLiteral("other@example.com");
    // Three dialog openers and two direct starts with another address; each must be refused.
    const std::function<void()> attempts[] = {
        [this] { m_dialogs->loginToLocalProxy(); },
        [this] { m_dialogs->registerLocalProxy(); },
        [this] { m_dialogs->upgradeGuestAccount(); },
        [&] { m_dialogs->startSignIn(other, kPassword, SignInTask::upgrade); },
        [&] { m_dialogs->startRegistration(other, kPassword, std::nullopt); },
    };
    int beeps = 0;
    for (const std::function<void()> &attempt : attempts) {
        attempt();
        // Each refused attempt beeps exactly once and shows no alert.
        QCOMPARE(m_beeper.count, ++beeps);
        QVERIFY(shownAlerts().isEmpty());
    }
    // None of the openers reached present.
    QCOMPARE(m_presented, 0);
    QTRY_VERIFY(!m_dialogs->isFlowRunning());
    // Only the first login reached the service, and its account is the one signed in.
    QCOMPARE(m_service->server().requests().size(), 1);
    QCOMPARE(m_service->subjectOf(LocalAuthStore::accessToken().value_or(QString())), kUser);

    // Once it has ended, the next flow may start.
    m_dialogs->loginToLocalProxy();
    QVERIFY(shownAlert(QStringLiteral("Login")));
    // The dialog opens without a beep once the first flow has ended.
    QCOMPARE(m_beeper.count, beeps);
}

// The account changes while the service is still answering a flow's request (as when the user
// logs out, or another sign-in lands first): the late answer must not replace it.
void TestAccountDialogs::aLateAnswerLeavesTheAccountAlone_data()
{
    QTest::addColumn<Dialog>("dialog");
    QTest::addColumn<bool>("signedInBefore");
    QTest::addColumn<QString>("heldRoute");
    QTest::addColumn<QString>("title");
    QTest::newRow("login answered after a logout")
        << Dialog::login << true << kLogin << QStringLiteral("Login Failed");
    QTest::newRow("registration answered after a sign-in")
        << Dialog::registration << false << kRegister << QStringLiteral("Registration Failed");
}

void TestAccountDialogs::aLateAnswerLeavesTheAccountAlone()
{
    QFETCH(Dialog, dialog);
    QFETCH(bool, signedInBefore);
    QFETCH(QString, heldRoute);
    QFETCH(QString, title);
    const LogLines log("tallowick.auth");
    if (signedInBefore)
        signIn(*m_service);
    const QString other = QStringLiteral("other@example.com");
    m_service->addUser(other, kPassword);
    // The account changes once the request has arrived, before the service answers it.
    bool changed = false;
    // Runs on every request but acts only once, after a request to the held route was recorded; in
    // the login row the first login request triggers the logout, while signIn's own requests
    // cannot retrigger it once changed is set.
    connect(&m_service->server(), &FakeHttpServer::requestReceived, m_service.get(), [&] {
        if (changed || m_service->requestsTo(heldRoute).isEmpty())
            return;
        changed = true;
        if (signedInBefore)
            syncWait(LocalAuthStore::logout());
        else
            signIn(*m_service);
    });

    if (dialog == Dialog::login)
        m_dialogs->startSignIn(other, kPassword, SignInTask::login);
    else
        m_dialogs->startRegistration(QStringLiteral("new@example.com"), kPassword, std::nullopt);
    // The late answer must end in the flow's failure alert, carrying kChanged.
    Alert *alert = resultAlert(title);
    QVERIFY(changed);
    QVERIFY(alert);
    QCOMPARE(alert->informativeText(), kChanged);

    // The logout that won stands: no token in memory or store, and no identity key.
    if (signedInBefore) {
        QVERIFY(!LocalAuthStore::accessToken());
        QVERIFY(storedState(*m_backend).value(QStringLiteral("accessToken")).isUndefined());
        QVERIFY(!UserDefaults::contains(LocalAuthStore::identityKey));
    } else {
        // The sign-in that landed first stays in place.
        QCOMPARE(m_service->subjectOf(LocalAuthStore::accessToken().value_or(QString())), kUser);
        QCOMPARE(identity(), kUser);
    }
    // Nothing was rebuilt, and exactly one line "tallowick: <title>: <kChanged>" was logged.
    QCOMPARE(m_rebuilds, 0);
    QCOMPARE(accountLines(log), QStringList{QStringLiteral("tallowick: %1: %2").arg(title, kChanged)});
}

// A secret store that does not answer holds up neither the loop nor the dialogs: a login waits
// for it beside the loop, and a logout signs out at once.
void TestAccountDialogs::storeThatDoesNotAnswerHoldsUpNoDialog()
{
    m_service->addUser(kUser, kPassword);
    // This backend blocks on reads and writes until released.
    const auto stuck = std::make_shared<BlockingSecretBackend>(BlockingSecretBackend::Blocks::findsAndWrites);
    setKeychainBackend(stuck);
    submit(Dialog::login, {{QStringLiteral("Email"), kUser}, {QStringLiteral("Password"), kPassword}});
    QVERIFY(m_dialogs->isFlowRunning());
    // While the store blocks, the flow stays running and no token is visible yet.
    QTRY_VERIFY(stuck->isBlocking());
    QVERIFY(!LocalAuthStore::accessToken());
    stuck->release();
    QTRY_VERIFY(!m_dialogs->isFlowRunning());
    QCOMPARE(m_service->subjectOf(LocalAuthStore::accessToken().value_or(QString())), kUser);

    // The second blocking store is seeded with the first store's item, so the logout has a stored
    // state to erase.
    const auto stuckAgain = std::make_shared<BlockingSecretBackend>(BlockingSecretBackend::Blocks::findsAndWrites);
    stuckAgain->setItem(LocalAuthStore::keychainService, LocalAuthStore::keychainAccount,
                        stuck->item(LocalAuthStore::keychainService, LocalAuthStore::keychainAccount).value());
    setKeychainBackend(stuckAgain);
    m_dialogs->logoutLocalProxy();
    // The logout clears the token before the blocked store answers.
    QVERIFY(!LocalAuthStore::accessToken());
    QTRY_VERIFY(stuckAgain->isBlocking());
    stuckAgain->release();
    // Two rebuilds: one from the login, one from the logout once the store was released.
    QTRY_COMPARE(m_rebuilds, 2);
    QVERIFY(storedState(*stuckAgain).value(QStringLiteral("accessToken")).isUndefined());
}

// The moc output included after this line supplies the meta-object for the Q_OBJECT class defined
// in this file.
TALLOWICK_WIDGET_TEST_MAIN(TestAccountDialogs)
#include "tst_accountdialogs.moc"
