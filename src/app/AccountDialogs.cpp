/*
 * Shows the account alerts (login, registration, guest upgrade, password reset, logout) and starts
 * the network work each one leads to. The alerts are raised through the m_present callback, and
 * the three email-and-password alerts share one builder that passes the clicked index and both
 * fields' texts to a per-alert answer function. Starting a sign-in or registration sets
 * m_flowRunning, which makes the login, registration and upgrade requests and any new flow beep
 * and stop until runFlow clears it. The coroutines hold a QPointer to their owner, so if this
 * object is destroyed they end quietly once their awaited work is done.
 */
#include "app/AccountDialogs.h"

#include "chat/FailureLog.h"
#include "chat/Keychain.h"
#include "chat/LocalAuthStore.h"
#include "panel/Alert.h"
#include "panel/AlertPresentation.h"
#include "platform/Beeper.h"
#include "platform/Errors.h"
#include "platform/Logging.h"
#include "platform/UserDefaults.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

#include <initializer_list>
#include <utility>

namespace tallowick {

namespace {

// The grid's width is fixed at this value; its height comes from the rows' size hint.
constexpr int kAccessoryWidth = 360;
constexpr int kGridSpacing = 8;

QLineEdit *textField(const QString &placeholder)
{
    auto *field = new QLineEdit;
    field->setPlaceholderText(placeholder);
    return field;
}

QLineEdit *emailField()
{
    return textField(QStringLiteral("name@example.com"));
}

QLineEdit *passwordField()
{
    QLineEdit *field = textField(QStringLiteral("Password"));
    field->setEchoMode(QLineEdit::Password);
    return field;
}

// An informational alert whose accessory is a grid of labelled fields, 360 wide.
Alert *credentialAlert(const QString &title, const QString &text, const QStringList &buttons,
                       std::initializer_list<std::pair<QString, QLineEdit *>> rows)
{
    auto *alert = new Alert(Alert::Style::informational, title, text, buttons);
    auto *container = new QWidget;
    auto *grid = new QGridLayout(container);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(kGridSpacing);
    grid->setVerticalSpacing(kGridSpacing);
    // Only the field column stretches, so the labels keep their natural width and the fields take
    // the rest of the 360.
    grid->setColumnStretch(1, 1);
    int row = 0;
    for (const auto &[name, field] : rows) {
        auto *label = new QLabel(name);
        // Plain text, so a label name is never read as rich text.
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
        label->setBuddy(field);
        grid->addWidget(label, row, 0);
        grid->addWidget(field, row, 1);
        ++row;
    }
    // Both sizes are fixed so the alert cannot stretch the accessory; for two rows the height is
    // two field heights plus one 8-pixel gap.
    container->setFixedWidth(kAccessoryWidth);
    container->setFixedHeight(container->sizeHint().height());
    alert->setAccessoryWidget(container);
    return alert;
}

} // namespace

// m_present is used later to raise each dialog, and m_rebuildIfOpen is called after a successful
// flow or a finished logout.
AccountDialogs::AccountDialogs(HttpSession &session, Beeper &beeper, Present present,
                               std::function<void()> rebuildIfOpen, QObject *parent)
    : QObject(parent), m_session(session), m_beeper(beeper), m_present(std::move(present)),
      m_rebuildIfOpen(std::move(rebuildIfOpen))
{
}

void AccountDialogs::loginToLocalProxy()
{
    presentDialog(&AccountDialogs::presentLoginAlert);
}

void AccountDialogs::registerLocalProxy()
{
    presentDialog(&AccountDialogs::presentRegisterAlert);
}

void AccountDialogs::upgradeGuestAccount()
{
    presentDialog(&AccountDialogs::presentUpgradeAlert);
}

void AccountDialogs::logoutLocalProxy()
{
    // No running-flow check is made here, unlike presentDialog; the QPointer skips confirmLogout
    // if this object is gone by the time m_present runs the callback.
    m_present([self = QPointer(this)] {
        if (self)
            self->confirmLogout();
    });
}

// The member function to open is passed as a pointer, so the three dialog entry points share one
// refusal check and one deferred call through m_present.
void AccountDialogs::presentDialog(void (AccountDialogs::*open)())
{
    // The check happens when the request arrives, not again when m_present later runs the
    // callback.
    if (refuseWhileFlowRuns())
        return;
    m_present([self = QPointer(this), open] {
        if (self)
            (self->*open)();
    });
}

bool AccountDialogs::refuseWhileFlowRuns()
{
    // It beeps only on refusal; the returned flag tells the caller to stop.
    if (m_flowRunning)
        m_beeper.beep();
    return m_flowRunning;
}

void AccountDialogs::presentLoginAlert()
{
    presentEmailPasswordAlert(QStringLiteral("Login"), QStringLiteral("Enter your Tallowick credentials"),
                              {QStringLiteral("Login"), QStringLiteral("Cancel"), QStringLiteral("Forgot Password")},
                              [](AccountDialogs &self, int button, const QString &email, const QString &password) {
                                  // Index 0 starts a login and index 2 asks for a reset using only
                                  // the email; any other index, such as 1, does nothing.
                                  if (button == 0)
                                      self.startSignIn(email, password, SignInTask::login);
                                  else if (button == 2)
                                      self.requestPasswordReset(email);
                              });
}

void AccountDialogs::presentRegisterAlert()
{
    presentEmailPasswordAlert(QStringLiteral("Register account"), QStringLiteral("Create a new Tallowick account."),
                              {QStringLiteral("Register"), QStringLiteral("Cancel")},
                              [](AccountDialogs &self, int button, const QString &email, const QString &password) {
                                  // Registration from this alert never passes a full name.
                                  if (button == 0)
                                      self.startRegistration(email, password, std::nullopt);
                              });
}

void AccountDialogs::presentUpgradeAlert()
{
    presentEmailPasswordAlert(QStringLiteral("Create Account"),
                              QStringLiteral("Create a full account for this guest session."),
                              {QStringLiteral("Create Account"), QStringLiteral("Cancel")},
                              [](AccountDialogs &self, int button, const QString &email, const QString &password) {
                                  // The upgrade takes the same sign-in path as login;
                                  // SignInTask::upgrade also selects the failure title.
                                  if (button == 0)
                                      self.startSignIn(email, password, SignInTask::upgrade);
                              });
}

void AccountDialogs::presentEmailPasswordAlert(const QString &title, const QString &text, const QStringList &buttons,
                                               EmailPasswordAnswer answer)
{
    // Both fields are added to the grid, which becomes their parent, so the alert's accessory owns
    // them.
    QLineEdit *email = emailField();
    QLineEdit *password = passwordField();
    Alert *alert = credentialAlert(title, text, buttons,
                                   {{QStringLiteral("Email"), email}, {QStringLiteral("Password"), password}});
    // The answer runs only while this object still exists; it gets the clicked index and the
    // current text of both fields.
    runAlertModally(alert, email, [self = QPointer(this), email, password, answer](int button) {
        if (self)
            answer(*self, button, email->text(), password->text());
    });
}

void AccountDialogs::startSignIn(const QString &email, const QString &password, SignInTask task)
{
    // The lambda stores the session's address and copies of the credentials, so the flow it builds
    // later does not depend on this call's arguments.
    startFlow([session = &m_session, email, password, task](AccountSnapshot start) {
                  return signInFlow(session, email, password, task, start);
              },
              task == SignInTask::login ? QStringLiteral("Login Failed") : QStringLiteral("Upgrade Failed"));
}

void AccountDialogs::startRegistration(const QString &email, const QString &password,
                                       const std::optional<QString> &fullName)
{
    startFlow([session = &m_session, email, password, fullName](AccountSnapshot start) {
                  return registrationFlow(session, email, password, fullName, start);
              },
              QStringLiteral("Registration Failed"));
}

void AccountDialogs::startFlow(MakeFlow makeFlow, const QString &failureTitle)
{
    if (refuseWhileFlowRuns())
        return;
    // Cached keychain and account state are cleared before the flow starts, so the snapshot that
    // runFlow loads comes after the reset.
    keychainClearCache();
    LocalAuthStore::resetCachedState();
    // Set before the flow starts: a flow that fails at once ends before runFlow returns.
    m_flowRunning = true;
    Q_EMIT signInStarted();
    // The returned task is not awaited; it runs on by itself and reports its result through owner.
    runFlow(this, std::move(makeFlow), failureTitle);
}

// The parameters are taken by value, so they live in the coroutine frame and stay valid across the
// awaits after startFlow has returned.
QCoro::Task<> AccountDialogs::runFlow(QPointer<AccountDialogs> owner, MakeFlow makeFlow, QString failureTitle)
{
    std::optional<QString> failure;
    try {
        // The account is read again on a worker; the flow starts from what it finds.
        const AccountSnapshot start = co_await AccountSnapshot::load();
        co_await makeFlow(start);
    } catch (...) {
        // The message and the log entry are produced before the owner check, so a failure is
        // logged even if the owner has been destroyed.
        failure = userFacingText(std::current_exception());
        logFailure(lcAuth, failureTitle, std::current_exception());
    }
    // If this object was destroyed during the flow, m_flowRunning is not touched and no alert or
    // rebuild follows.
    if (!owner)
        co_return;
    // It is cleared whether the flow succeeded or failed, so the next dialog or flow is accepted.
    owner->m_flowRunning = false;
    if (failure)
        owner->showErrorAlert(failureTitle, *failure);
    else
        owner->m_rebuildIfOpen();
}

void AccountDialogs::requestPasswordReset(const QString &email)
{
    // Surrounding whitespace is removed; a blank field, or one with only spaces, shows an error
    // and sends no request.
    const QString trimmed = email.trimmed();
    if (trimmed.isEmpty()) {
        showErrorAlert(QStringLiteral("Password Reset"),
                       QStringLiteral("Enter your email address, then choose Forgot Password."));
        return;
    }
    // The reset is not awaited and does not set m_flowRunning, so it never blocks the other
    // dialogs.
    runPasswordReset(this, &m_session, trimmed);
}

QCoro::Task<> AccountDialogs::runPasswordReset(QPointer<AccountDialogs> owner, HttpSession *session, QString email)
{
    std::optional<QString> failure;
    try {
        co_await LocalAuthStore::forgotPassword(session, email);
    } catch (...) {
        failure = userFacingText(std::current_exception());
        logFailure(lcAuth, QStringLiteral("Password Reset Failed"), std::current_exception());
    }
    if (!owner)
        co_return;
    // The success text says instructions were sent only if an account exists, without confirming
    // that one does.
    if (failure)
        owner->showErrorAlert(QStringLiteral("Password Reset Failed"), *failure);
    else
        owner->showInfoAlert(QStringLiteral("Reset Email Sent"),
                             QStringLiteral("If an account exists for ") + email +
                                 QStringLiteral(", password reset instructions have been sent."));
}

void AccountDialogs::confirmLogout()
{
    // Only guest accounts are asked to confirm; when the flag is not stored it defaults to false
    // and logout starts at once.
    if (!UserDefaults::value(LocalAuthStore::isGuestKey, false).toBool()) {
        logOut();
        return;
    }
    auto *alert = new Alert(Alert::Style::warning, QStringLiteral("Log out of guest account?"),
                            QStringLiteral("This guest session cannot be recovered once you log out."),
                            {QStringLiteral("Log Out"), QStringLiteral("Cancel")});
    // Only index 0 (Log Out) logs out; any other index, or a destroyed owner, leaves the session
    // as it is.
    runAlertModally(alert, nullptr, [self = QPointer(this)](int button) {
        if (self && button == 0)
            self->logOut();
    });
}

void AccountDialogs::logOut()
{
    finishLogout(this);
}

// Because owner is a QPointer, the rebuild is skipped if this object is destroyed before the
// logout finishes.
QCoro::Task<> AccountDialogs::finishLogout(QPointer<AccountDialogs> owner)
{
    // Nobody awaits this task; logout reports its own failures in the log.
    co_await LocalAuthStore::logout();
    if (owner)
        owner->m_rebuildIfOpen();
}

void AccountDialogs::showErrorAlert(const QString &title, const QString &text)
{
    // The title and text are copied into the callback, which raises a warning alert with a single
    // OK button and no answer handler.
    m_present([title, text] {
        runAlertModally(new Alert(Alert::Style::warning, title, text, {QStringLiteral("OK")}), nullptr, {});
    });
}

void AccountDialogs::showInfoAlert(const QString &title, const QString &message)
{
    // This works like showErrorAlert, but the alert has the informational style.
    m_present([title, message] {
        runAlertModally(new Alert(Alert::Style::informational, title, message, {QStringLiteral("OK")}), nullptr, {});
    });
}

} // namespace tallowick
