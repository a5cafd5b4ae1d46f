#pragma once

#include "chat/LocalAuthStore.h"

#include <QString>
#include <QVariant>

#include <QCoroTask>

#include <optional>

namespace tallowick {

class HttpSession;

// The account as a flow found it once the caches were emptied. A flow stores its session only
// while the account is still that one, so that a logout or another sign-in made meanwhile wins.
struct AccountSnapshot {
    std::optional<LocalAuthStore::AuthState> state;
    QVariant identity;
    QVariant isGuest;

    // The stored account, read on a worker when it is not loaded; throws KeychainError.
    static QCoro::Task<AccountSnapshot> load();
    static AccountSnapshot current();
    // The same tokens as at the start, or the same session with its tokens rotated by a refresh
    // (the upgrade's own authorised call may refresh them): still signed in, under the same
    // identity and guest flag.
    bool stillCurrent(const LocalAuthStore::AuthState &state) const;
};

enum class SignInTask { login, upgrade };

// The account calls of the dialogs. Each stores the session it gets, or throws with the text for
// the user and stores nothing. The session must outlive the calls.
QCoro::Task<> signInFlow(HttpSession *session, QString email, QString password, SignInTask task,
                         AccountSnapshot start);
QCoro::Task<> registrationFlow(HttpSession *session, QString email, QString password,
                               std::optional<QString> fullName, AccountSnapshot start);

} // namespace tallowick
