#pragma once

#include "app/AccountFlows.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <functional>
#include <optional>

namespace tallowick {

class Beeper;
class HttpSession;

// The tray menu's account dialogs and the flows behind them: login (with a password-reset
// request), registration, turning a guest session into an account, logout.
// One flow runs at a time, and a flow saves its tokens only while the account is still in the
// state it started from. Main thread only.
class AccountDialogs : public QObject {
    Q_OBJECT
public:
    // Closes the menu, then runs the action a moment later with the application in front.
    using Present = std::function<void(std::function<void()> action)>;

    // session carries the account calls and must outlive this object.
    AccountDialogs(HttpSession &session, Beeper &beeper, Present present, std::function<void()> rebuildIfOpen,
                   QObject *parent = nullptr);

    // The menu's actions: each opens its dialog after the menu has closed.
    void loginToLocalProxy();
    void registerLocalProxy();
    void upgradeGuestAccount();
    void logoutLocalProxy();

    // The steps behind the dialogs' buttons.
    void startSignIn(const QString &email, const QString &password, SignInTask task);
    void startRegistration(const QString &email, const QString &password, const std::optional<QString> &fullName);
    void requestPasswordReset(const QString &email);
    void confirmLogout();

    bool isFlowRunning() const { return m_flowRunning; }

Q_SIGNALS:
    // The user started a flow that signs in: it wins over any sign-in made without the user.
    void signInStarted();

private:
    void presentDialog(void (AccountDialogs::*open)());
    void presentLoginAlert();
    void presentRegisterAlert();
    void presentUpgradeAlert();
    // What an e-mail and password dialog does with the button pressed and the fields' texts.
    using EmailPasswordAnswer =
        std::function<void(AccountDialogs &self, int button, const QString &email, const QString &password)>;
    void presentEmailPasswordAlert(const QString &title, const QString &text, const QStringList &buttons,
                                   EmailPasswordAnswer answer);
    // Beeps and answers true while a flow runs.
    bool refuseWhileFlowRuns();
    // A flow's task, made once the account it starts from is read.
    using MakeFlow = std::function<QCoro::Task<>(AccountSnapshot start)>;
    // Empties the caches and starts the flow from the account as the store now holds it.
    void startFlow(MakeFlow makeFlow, const QString &failureTitle);
    void logOut();
    void showErrorAlert(const QString &title, const QString &text);
    void showInfoAlert(const QString &title, const QString &message);

    static QCoro::Task<> runFlow(QPointer<AccountDialogs> owner, MakeFlow makeFlow, QString failureTitle);
    static QCoro::Task<> finishLogout(QPointer<AccountDialogs> owner);
    static QCoro::Task<> runPasswordReset(QPointer<AccountDialogs> owner, HttpSession *session, QString email);

    HttpSession &m_session;
    Beeper &m_beeper;
    Present m_present;
    std::function<void()> m_rebuildIfOpen;
    bool m_flowRunning = false;
};

} // namespace tallowick
