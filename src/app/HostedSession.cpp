#include "app/HostedSession.h"

#include "chat/FailureLog.h"
#include "chat/Keychain.h"
#include "chat/LocalAuthStore.h"
#include "platform/HttpSession.h"
#include "platform/Logging.h"
#include "platform/UserDefaults.h"

#include <QDateTime>
#include <QPointer>

#include <QCoroTask>

namespace tallowick {

namespace {

double nowSeconds()
{
    return QDateTime::currentMSecsSinceEpoch() / 1000.0;
}

// Absent, or anything that is no number, reads as never.
double lastRefreshAt()
{
    bool isNumber = false;
    const double value = UserDefaults::value(HostedSession::lastRefreshKey).toDouble(&isNumber);
    return isNumber ? value : 0;
}

} // namespace

HostedSession::HostedSession(HttpSession &session, QObject *parent) : QObject(parent), m_session(session) {}

QString HostedSession::guestIdentity(const QString &guestIdentifier)
{
    return QStringLiteral("Guest ") + guestIdentifier.right(6);
}

void HostedSession::bootstrapGuestSession()
{
    bootstrapOnceLoaded(this);
}

void HostedSession::userSignInStarted()
{
    m_userSignInStarted = true;
}

QCoro::Task<> HostedSession::bootstrapOnceLoaded(QPointer<HostedSession> self)
{
    // The stored state is read on a worker: a secret store that does not answer must not hold up
    // the start. A store that cannot be read leaves the account as it is (the keychain logged why).
    try {
        co_await LocalAuthStore::load();
    } catch (const KeychainError &) {
        co_return;
    }
    if (!self || self->m_userSignInStarted || LocalAuthStore::accessToken()
        || !LocalAuthStore::isInitialGuestSessionAvailable())
        co_return;
    signInAsGuest(self, &self->m_session);
}

QCoro::Task<> HostedSession::signInAsGuest(QPointer<HostedSession> owner, HttpSession *session)
{
    const QString guestID = LocalAuthStore::guestIdentifier();
    LocalAuthStore::TokenPair pair;
    try {
        pair = co_await LocalAuthStore::guestLogin(session, guestID, std::nullopt);
    } catch (const std::exception &) {
        // Stays signed out; the hosted model asks for a login.
        logFailure(lcAuth, QStringLiteral("Guest sign-in failed"), std::current_exception());
        co_return;
    }
    if (owner && owner->m_userSignInStarted)
        co_return;
    // A sign-in or logout made at this service while the guest login was on its way wins.
    // Made outside the co_await: g++ 12 destroys a converted temporary there twice.
    const LocalAuthStore::StateCondition stillSignedOut = [origin = pair.origin](const LocalAuthStore::AuthState &state) {
        return !state.accessToken || state.origin != origin;
    };
    const std::optional<QString> identity = HostedSession::guestIdentity(guestID);
    const std::optional<bool> isGuest = true;
    if (!co_await LocalAuthStore::saveTokens(pair.accessToken, pair.refreshToken, identity, isGuest, stillSignedOut,
                                             pair.origin))
        co_return;
    if (owner && owner->onAccountChanged)
        owner->onAccountChanged();
}

void HostedSession::refreshAuthOnActivation()
{
    // Before the stored state is loaded there is nothing to refresh, and reading it here would wait
    // for the store on the main thread.
    if (m_activationRefreshInFlight || !LocalAuthStore::isLoaded() || !LocalAuthStore::refreshToken())
        return;
    const double last = lastRefreshAt();
    if (last > 0 && nowSeconds() - last < refreshIntervalSeconds)
        return;
    m_activationRefreshInFlight = true;
    runActivationRefresh(this, &m_session);
}

QCoro::Task<> HostedSession::runActivationRefresh(QPointer<HostedSession> owner, HttpSession *session)
{
    try {
        co_await LocalAuthStore::refreshShared(session, false);
        UserDefaults::setValue(lastRefreshKey, nowSeconds());
    } catch (const CancelledError &) {
        // The program is ending: nothing failed.
    } catch (const std::exception &) {
        // Nothing stored: the next activation tries again, and the tokens stay.
        logFailure(lcAuth, QStringLiteral("At activation"), std::current_exception());
    }
    if (!owner)
        co_return;
    owner->m_activationRefreshInFlight = false;
    if (owner->onAccountChanged)
        owner->onAccountChanged();
}

} // namespace tallowick
