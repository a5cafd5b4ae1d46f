#include "app/AccountFlows.h"

#include "platform/UserDefaults.h"

namespace tallowick {

namespace {

// Saves the pair while the account is still the one the flow started from; throws otherwise.
QCoro::Task<> storeSession(LocalAuthStore::TokenPair pair, QString identity, bool isGuest, AccountSnapshot start)
{
    bool changed = false;
    // Made outside the co_await: g++ 12 destroys a converted temporary there twice.
    const LocalAuthStore::StateCondition stillCurrent = [&start, &changed](const LocalAuthStore::AuthState &state) {
        changed = !start.stillCurrent(state);
        return !changed;
    };
    const std::optional<QString> shownIdentity = identity;
    const std::optional<bool> guestFlag = isGuest;
    if (co_await LocalAuthStore::saveTokens(pair.accessToken, pair.refreshToken, shownIdentity, guestFlag, stillCurrent,
                                            pair.origin))
        co_return;
    throw LocalAuthStore::AuthError::requestFailed(
        changed ? QStringLiteral("The account changed while this request was running.")
                : QStringLiteral("The session could not be stored in the keychain."));
}

} // namespace

QCoro::Task<AccountSnapshot> AccountSnapshot::load()
{
    co_await LocalAuthStore::load();
    co_return current();
}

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
    co_await storeSession(pair, email, false, start);
}

QCoro::Task<> registrationFlow(HttpSession *session, QString email, QString password,
                               std::optional<QString> fullName, AccountSnapshot start)
{
    co_await LocalAuthStore::registerAccount(session, email, password, fullName);
    // The account exists from here on; a failed sign-in leaves this program signed out.
    const LocalAuthStore::TokenPair pair = co_await LocalAuthStore::login(session, email, password);
    co_await storeSession(pair, email, false, start);
}

} // namespace tallowick
