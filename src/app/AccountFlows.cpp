#include "app/AccountFlows.h"

#include "platform/UserDefaults.h"

namespace tallowick {

namespace {

// Saves the pair while the account is still the one the flow started from; throws otherwise.
void storeSession(const LocalAuthStore::TokenPair &pair, const QString &identity, bool isGuest,
                  const AccountSnapshot &start)
{
    bool changed = false;
    const auto stillCurrent = [&start, &changed](const LocalAuthStore::AuthState &state) {
        changed = !start.stillCurrent(state);
        return !changed;
    };
    if (LocalAuthStore::saveTokens(pair.accessToken, pair.refreshToken, identity, isGuest, stillCurrent, pair.origin))
        return;
    throw LocalAuthStore::AuthError::requestFailed(
        changed ? QStringLiteral("The account changed while this request was running.")
                : QStringLiteral("The session could not be stored in the keychain."));
}

} // namespace

AccountSnapshot AccountSnapshot::current()
{
    return {LocalAuthStore::cachedState(), UserDefaults::value(LocalAuthStore::identityKey),
            UserDefaults::value(LocalAuthStore::isGuestKey)};
}

bool AccountSnapshot::stillCurrent(const LocalAuthStore::AuthState &now) const
{
    if (!state)
        return false;
    // The device identifier is no part of the session: a guest login stores the first one.
    if (now.accessToken == state->accessToken && now.refreshToken == state->refreshToken)
        return true;
    return state->accessToken && now.accessToken && UserDefaults::value(LocalAuthStore::identityKey) == identity &&
           UserDefaults::value(LocalAuthStore::isGuestKey) == isGuest;
}

QCoro::Task<> signInFlow(HttpSession *session, QString email, QString password, SignInTask task,
                         AccountSnapshot start)
{
    LocalAuthStore::TokenPair pair;
    if (task == SignInTask::login)
        pair = co_await LocalAuthStore::login(session, email, password);
    else
        pair = co_await LocalAuthStore::upgradeGuest(session, email, password);
    storeSession(pair, email, false, start);
}

QCoro::Task<> registrationFlow(HttpSession *session, QString email, QString password,
                               std::optional<QString> fullName, AccountSnapshot start)
{
    co_await LocalAuthStore::registerAccount(session, email, password, fullName);
    // The account exists from here on; a failed sign-in leaves this program signed out.
    const LocalAuthStore::TokenPair pair = co_await LocalAuthStore::login(session, email, password);
    storeSession(pair, email, false, start);
}

} // namespace tallowick
