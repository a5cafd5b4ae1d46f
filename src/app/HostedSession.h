#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <functional>

namespace tallowick {

class HttpSession;

// Keeps the hosted service's account usable without the user's help: a guest session on the first
// launch, and a token refresh at most once a day when the application becomes active. Neither
// ever shows an alert. Main thread only.
class HostedSession : public QObject {
    Q_OBJECT
public:
    static inline const QString lastRefreshKey = QStringLiteral("Tallowick.LastAuthRefreshAt.v1");
    static constexpr double refreshIntervalSeconds = 86400;

    // session carries the account calls and must outlive this object's requests.
    explicit HostedSession(HttpSession &session, QObject *parent = nullptr);

    // Signs in as a guest when nobody is signed in and the first guest session is still offered.
    void bootstrapGuestSession();
    // The user started a sign-in of their own: the guest session, started or arriving later, is
    // dropped so that it cannot change the account under the user's sign-in.
    void userSignInStarted();
    // Refreshes the tokens when a refresh token is stored and the last successful refresh is a day
    // old or more; joins a refresh already running for a request.
    void refreshAuthOnActivation();
    bool isActivationRefreshInFlight() const { return m_activationRefreshInFlight; }

    // "Guest " and the last six characters of the identifier (all of a shorter one).
    static QString guestIdentity(const QString &guestIdentifier);

    // Called after either duty may have changed the account.
    std::function<void()> onAccountChanged;

private:
    static QCoro::Task<> bootstrapOnceLoaded(QPointer<HostedSession> self);
    static QCoro::Task<> signInAsGuest(QPointer<HostedSession> owner, HttpSession *session);
    static QCoro::Task<> runActivationRefresh(QPointer<HostedSession> owner, HttpSession *session);

    HttpSession &m_session;
    bool m_activationRefreshInFlight = false;
    bool m_userSignInStarted = false;
};

} // namespace tallowick
