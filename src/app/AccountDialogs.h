#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace tallowick {

class Beeper;
class HttpSession;

// The tray menu's account dialogs and the flows behind them: login (with a password-reset
// request), registration, turning a guest session into an account, a guest session, logout.
// One flow runs at a time, and a flow saves its tokens only while the account is still in the
// state it started from. Main thread only.
class AccountDialogs : public QObject {
    Q_OBJECT
public:
    // Closes the menu, then runs the action a moment later with the application in front.
    using Present = std::function<void(std::function<void()> action)>;
    enum class SignInTask { login, upgrade };

    // session carries the account calls and must outlive this object.
    AccountDialogs(HttpSession &session, Beeper &beeper, Present present, std::function<void()> rebuildIfOpen,
                   QObject *parent = nullptr);

    // The menu's actions: each opens its dialog after the menu has closed.
    void loginToLocalProxy();
    void registerLocalProxy();
    void upgradeGuestAccount();
    void continueAsGuest();
    void logoutLocalProxy();

    // The steps behind the dialogs' buttons.
    void startSignIn(const QString &email, const QString &password, SignInTask task);
    void startRegistration(const QString &email, const QString &password, const std::optional<QString> &fullName);
    void startGuestSession(const QString &fullName);
    void requestPasswordReset(const QString &email);
    void confirmLogout();

    bool isFlowRunning() const { return m_flowRunning; }

private:
    HttpSession &m_session;
    Beeper &m_beeper;
    Present m_present;
    std::function<void()> m_rebuildIfOpen;
    bool m_flowRunning = false;
};

} // namespace tallowick
