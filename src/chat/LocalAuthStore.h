#pragma once

#include "platform/AppIdentity.h"
#include "platform/CancelToken.h"
#include "platform/Errors.h"
#include "platform/HttpSession.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <functional>
#include <optional>
#include <variant>

namespace tallowick {

// The hosted service's account: the token pair and device identifier in the secret store (one
// JSON item, cached in memory behind a lock), the guest flags and identity label in the settings,
// the account calls, and the bearer requests with their single-flight token refresh. Everything
// runs on the main thread but the secret store's calls, which run on workers, so that a store that
// does not answer holds up only what needs the account; the cached state is only touched under
// its lock.
class LocalAuthStore {
public:
    LocalAuthStore() = delete;

    struct AuthState {
        std::optional<QString> accessToken;
        std::optional<QString> refreshToken;
        std::optional<QString> deviceID;
        // The service the tokens were issued by ("scheme://host:port"); they go nowhere else.
        std::optional<QString> origin;
        bool operator==(const AuthState &) const = default;
    };

    struct TokenPair {
        QString accessToken;
        QString refreshToken;
        std::optional<QString> tokenType;
        // The service that issued the pair.
        QString origin;
    };

    class AuthError : public UserFacingError {
    public:
        enum class Kind { invalidBaseURL, refreshFailed, requestFailed, missingAccessToken, missingRefreshToken };

        static AuthError invalidBaseURL(const QString &base);
        // status: the HTTP status of a refused answer, 0 for failures without one.
        static AuthError refreshFailed(const QString &reason, int status = 0);
        static AuthError requestFailed(const QString &text, int status = 0);
        static AuthError missingAccessToken();
        static AuthError missingRefreshToken();

        Kind kind() const { return m_kind; }
        int status() const { return m_status; }

    private:
        AuthError(Kind kind, QString text, int status = 0);
        Kind m_kind;
        int m_status;
    };

    // The service's error body. Decoding fails (nothing) when "detail" is neither a string nor an
    // object, or a member has another type.
    struct ErrorEnvelope {
        struct ErrorDetail {
            std::optional<QString> type;
            std::optional<QString> message;
        };
        struct StructuredDetail {
            std::optional<QString> code;
        };
        std::optional<ErrorDetail> error;
        std::optional<std::variant<QString, StructuredDetail>> detail;

        static std::optional<ErrorEnvelope> decode(const QByteArray &body);
    };

    class RefreshCoordinator;

    // Builds the request of one send; called again for a resend. May throw.
    using RequestMaker = std::function<HttpRequest()>;
    // Whether the stored state is still the one an operation started from.
    using StateCondition = std::function<bool(const AuthState &)>;

    static inline const QString keychainService = bundleIdentifier;
    static inline const QString keychainAccount = QStringLiteral("localProxy.authState.v1");
    // The service is not part of this program: the built-in address can never resolve, so nothing
    // leaves the machine until the user configures a service.
    static inline const QString defaultBaseURL = QStringLiteral("https://api.tallowick.invalid/");

    static inline const QString baseURLKey = QStringLiteral("localProxy.baseURL");
    static inline const QString isGuestKey = QStringLiteral("localProxy.isGuest");
    static inline const QString initialGuestSessionAvailableKey = QStringLiteral("localProxy.initialGuestSessionAvailable");
    static inline const QString guestIdentifierKey = QStringLiteral("localProxy.guestIdentifier");
    static inline const QString identityKey = QStringLiteral("LocalAuth.identity.v1");

    // --- State ---

    // Reads the stored state on a worker thread and loads it, unless it is loaded. Throws
    // KeychainError when the store could not be read: nothing is loaded then, the next call tries
    // again, and no write can replace a state that was never read. CancelledError when cancel
    // fires first.
    static QCoro::Task<> load(CancelToken cancel = {});
    static bool isLoaded();
    // Stores the normalised state (no value at all deletes the item); true when stored. Refused
    // while the stored state cannot be read.
    static QCoro::Task<bool> save(AuthState state);
    static void resetCachedState();
    // A copy of the cached state, taken under the lock; nothing until a load has succeeded. Never
    // waits for the store. Every write of the state starts from this, so that a failed read
    // refuses the write.
    static std::optional<AuthState> cachedState();
    // The tokens, only while the configured service is the one that issued them: for any other
    // address the user is signed out, and the tokens stay for the service they belong to. Nothing
    // before the state is loaded.
    static std::optional<QString> accessToken();
    static std::optional<QString> refreshToken();

    static QString baseURL();
    // "scheme://host:port" of the url, the port filled in from the scheme; empty without a host.
    static QString originOf(const QUrl &url);
    // The origin of the configured service; empty when its address is unusable.
    static QString configuredOrigin();
    // http or https with a host; plain http only for a loopback host, so that passwords and
    // tokens never travel in the clear.
    static bool isValidBaseURL(const QString &text);

    // From the loaded state; call load() first.
    static bool isInitialGuestSessionAvailable();
    static QString guestIdentifier();
    static void storeGuestIdentifier(const QString &identifier);
    // The stored device identifier, else a new one that is stored first; throws AuthError.
    static QCoro::Task<QString> deviceID();
    // True when the pair was stored, bound to origin (by default the configured service's); only
    // then are the guest flags and identity updated. With stillCurrent, the pair is stored only
    // while the cached state passes it: an operation that went out before a logout or another
    // sign-in must not bring its session back. Writes of the state run one at a time in the order
    // they were asked for, each tested against the state every earlier one left.
    static QCoro::Task<bool> saveTokens(QString accessToken, QString refreshToken,
                                        std::optional<QString> identity = std::nullopt,
                                        std::optional<bool> isGuest = std::nullopt, StateCondition stillCurrent = {},
                                        QString origin = configuredOrigin());
    // Forgets the tokens in memory at once, then deletes them from the store; the device
    // identifier stays. A stored state that cannot be read is left as it is.
    static QCoro::Task<> logout();

    // --- Account calls (the session must outlive every call) ---

    // The base URL read as a URL; nothing when it is not one.
    static std::optional<QUrl> baseAddress();
    static QUrl endpointURL(const QString &path);
    static QCoro::Task<HttpResponse> perform(HttpSession *session, HttpRequest request, CancelToken cancel = {});
    static TokenPair decodeTokenPair(const QByteArray &body);
    // The envelope's message, else plainHttpErrorText().
    static QString httpErrorText(int status, const QByteArray &body);
    // "Auth HTTP <status>: <body>", with "<empty>" for a body that is not UTF-8.
    static QString plainHttpErrorText(int status, const QByteArray &body);
    static std::optional<QString> errorMessage(const ErrorEnvelope &envelope);
    static std::optional<QString> authMessage(const QString &code);

    static QCoro::Task<TokenPair> login(HttpSession *session, QString email, QString password, CancelToken cancel = {});
    static QCoro::Task<> registerAccount(HttpSession *session, QString email, QString password,
                                        std::optional<QString> fullName, CancelToken cancel = {});
    static QCoro::Task<> forgotPassword(HttpSession *session, QString email, CancelToken cancel = {});
    // Only on a first launch. Whatever its outcome the first guest session stays offered; the
    // caller's saveTokens() (or a logout) ends it.
    static QCoro::Task<TokenPair> guestLogin(HttpSession *session, std::optional<QString> guestIdentifier,
                                             std::optional<QString> fullName, CancelToken cancel = {});
    static QCoro::Task<TokenPair> upgradeGuest(HttpSession *session, QString email, QString password,
                                               CancelToken cancel = {});
    // Stores the new pair, unless the stored refresh token is no longer the one sent (the user
    // logged out or signed in again meanwhile): that fails and changes nothing. With
    // clearOnFailure, a refresh token the service refuses (400, 401 or 403) signs the user out
    // when it is still the stored one; other failures leave the account as it is.
    static QCoro::Task<TokenPair> refresh(HttpSession *session, bool clearOnFailure);

    // --- Bearer requests ---

    static QCoro::Task<HttpResponse> authorizedRequest(HttpSession *session, RequestMaker makeRequest,
                                                       CancelToken cancel = {});
    static QCoro::Task<HttpResponse> sendAuthorized(HttpSession *session, RequestMaker makeRequest, QString accessToken,
                                                    bool allowRetry, CancelToken cancel = {});
    static bool isTokenExpiredResponse(const HttpResponse &response);
    // Runs refresh() through the shared coordinator. A cancelled caller stops waiting; the refresh
    // goes on for everyone else.
    static QCoro::Task<TokenPair> refreshShared(HttpSession *session, bool clearOnFailure, CancelToken cancel = {});

private:
    // The state a write stores, made from the cached state once every earlier write has ended;
    // nothing refuses the write.
    using Change = std::function<std::optional<AuthState>(const AuthState &current)>;
    // failed: the store could not be read or written; refused: the change or a logout or reset
    // made meanwhile said no.
    enum class WriteResult { stored, refused, failed };
    static QCoro::Task<WriteResult> write(Change change);
    // Stores the service a session read without one belongs to, unless the state changed since.
    // Not awaited: a write may itself wait for a load, so a load never waits for a write.
    static QCoro::Task<> storeBinding(AuthState loaded);
};

} // namespace tallowick
