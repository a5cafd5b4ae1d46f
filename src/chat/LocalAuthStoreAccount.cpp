/*
 * Sends the hosted service's account calls and turns their answers into token pairs bound to the
 * service that issued them. Each call builds its endpoint from the configured base URL, which
 * throws when that address is unusable, and posts a body marked not resendable. perform() turns a
 * missing answer or a non-success status into an AuthError that keeps the status. guestLogin() and
 * refresh() first await load(), because they read the stored flags and tokens. upgradeGuest() goes
 * through authorizedRequest(), so it carries the bearer token and may be refreshed and resent
 * once.
 */
#include "chat/LocalAuthStore.h"

#include "chat/ProviderSupport.h"
#include "platform/Urls.h"
#include "platform/Json.h"
#include "platform/Text.h"
#include "platform/UserDefaults.h"

namespace tallowick {

namespace {

// No account request is sent twice: a refresh token the service rotates would be refused the
// second time.
HttpRequest postRequest(const QUrl &url, const QByteArray &contentType, QByteArray body)
{
    HttpRequest request = provider::postRequest(url, contentType, std::move(body));
    request.resendable = false;
    return request;
}

HttpRequest jsonRequest(const QString &path, const QJsonObject &body)
{
    return postRequest(LocalAuthStore::endpointURL(path), "application/json", json::toBytes(body));
}

// The query's allowed characters, less "&", "=" and "+", which a form value must not hold bare.
QByteArray formValue(const QString &value)
{
    // Letters, digits and "-._~" stay as they are, along with this list; everything else is
    // escaped. For example "a b&c=d" becomes "a%20b%26c%3Dd".
    return value.toUtf8().toPercentEncoding("!$'()*,/:;?@");
}

void insertIfGiven(QJsonObject &object, const QString &key, const std::optional<QString> &value)
{
    if (value)
        object.insert(key, *value);
}

// The origin comes from the URL the request actually went to, not from the base URL read
// afterwards, so changing the address during the call cannot bind the pair to another service.
LocalAuthStore::TokenPair pairIssuedBy(const QUrl &url, const HttpResponse &response)
{
    LocalAuthStore::TokenPair pair = LocalAuthStore::decodeTokenPair(response.body);
    pair.origin = LocalAuthStore::originOf(url);
    return pair;
}

// The service refused the refresh token itself; anything else may pass and must not sign out.
bool isRefusedRefreshToken(int status)
{
    return status == 400 || status == 401 || status == 403;
}

} // namespace

std::optional<QUrl> LocalAuthStore::baseAddress()
{
    // The setting is trimmed before parsing, so surrounding whitespace does not make the address
    // unusable.
    return parseUrl(text::trimmed(baseURL()));
}

QUrl LocalAuthStore::endpointURL(const QString &path)
{
    const std::optional<QUrl> base = baseAddress();
    // This throws rather than falling back to defaultBaseURL, so an account call goes only to the
    // address the user configured.
    if (!base)
        throw AuthError::invalidBaseURL(text::trimmed(baseURL()));
    return appendingPath(*base, path);
}

QCoro::Task<HttpResponse> LocalAuthStore::perform(HttpSession *session, HttpRequest request, CancelToken cancel)
{
    HttpResponse response = co_await session->send(std::move(request), std::move(cancel));
    // A status of -1 means there was no answer at all. It is kept apart from refused answers,
    // which carry their status so that refresh() can decide whether to sign out.
    if (response.status == -1)
        throw AuthError::requestFailed(QStringLiteral("No HTTP response from auth server."));
    if (!response.isSuccess())
        throw AuthError::requestFailed(httpErrorText(response.status, response.body), response.status);
    co_return response;
}

QCoro::Task<LocalAuthStore::TokenPair> LocalAuthStore::login(HttpSession *session, QString email, QString password,
                                                             CancelToken cancel)
{
    // The form is built by hand. formValue() keeps an "&" or "=" inside the email or password from
    // splitting the fields: a password "p&q" is sent as "p%26q".
    const QByteArray form = "username=" + formValue(email) + "&password=" + formValue(password);
    const QUrl url = endpointURL(QStringLiteral("auth/jwt/login"));
    HttpRequest request = postRequest(url, "application/x-www-form-urlencoded", form);
    const HttpResponse response = co_await perform(session, std::move(request), std::move(cancel));
    co_return pairIssuedBy(url, response);
}

QCoro::Task<> LocalAuthStore::registerAccount(HttpSession *session, QString email, QString password,
                                              std::optional<QString> fullName, CancelToken cancel)
{
    QJsonObject body{{QStringLiteral("email"), email}, {QStringLiteral("password"), password}};
    insertIfGiven(body, QStringLiteral("full_name"), fullName);
    HttpRequest request = jsonRequest(QStringLiteral("auth/register"), body);
    co_await perform(session, std::move(request), std::move(cancel));
}

QCoro::Task<> LocalAuthStore::forgotPassword(HttpSession *session, QString email, CancelToken cancel)
{
    HttpRequest request = jsonRequest(QStringLiteral("auth/forgot-password"), {{QStringLiteral("email"), email}});
    co_await perform(session, std::move(request), std::move(cancel));
}

QCoro::Task<LocalAuthStore::TokenPair> LocalAuthStore::guestLogin(HttpSession *session,
                                                                  std::optional<QString> guestIdentifier,
                                                                  std::optional<QString> fullName, CancelToken cancel)
{
    // If the store cannot be read or cancel fires, this throws before the guest flag is touched.
    co_await load(cancel);
    if (!isInitialGuestSessionAvailable())
        throw AuthError::requestFailed(QStringLiteral(
            "Guest mode is only available on first launch. Sign in or create an account to continue."));
    // The device identifier stored below would otherwise read as a used guest session: the flag
    // keeps the session offered until a pair is stored or the user logs out, so that a start whose
    // guest login fails tries again at the next one.
    UserDefaults::setValue(initialGuestSessionAvailableKey, true);
    const QUrl url = endpointURL(QStringLiteral("auth/guest"));
    // An identifier passed in wins over the stored one. It is stored only after the service
    // answered with a readable pair, so a failed login records nothing.
    const QString identifier = guestIdentifier.value_or(LocalAuthStore::guestIdentifier());
    // This may create and store a new device identifier, and throws AuthError when it cannot.
    const QString device = co_await deviceID();
    QJsonObject body{{QStringLiteral("guest_identifier"), identifier}, {QStringLiteral("device_id"), device}};
    insertIfGiven(body, QStringLiteral("full_name"), fullName);
    HttpRequest request = postRequest(url, "application/json", json::toBytes(body));
    const HttpResponse response = co_await perform(session, std::move(request), std::move(cancel));
    const TokenPair pair = pairIssuedBy(url, response);
    storeGuestIdentifier(identifier);
    co_return pair;
}

QCoro::Task<LocalAuthStore::TokenPair> LocalAuthStore::upgradeGuest(HttpSession *session, QString email,
                                                                    QString password, CancelToken cancel)
{
    const QUrl url = endpointURL(QStringLiteral("auth/upgrade"));
    const HttpRequest request = postRequest(
        url, "application/json",
        json::toBytes(QJsonObject{{QStringLiteral("email"), email}, {QStringLiteral("password"), password}}));
    // Made outside the co_await: g++ 12 destroys a converted temporary there twice.
    RequestMaker makeRequest = [request] { return request; };
    // Unlike perform(), authorizedRequest() returns a refused answer as it is, which is why the
    // status is checked below. It throws missingAccessToken when there is no token for the
    // configured service.
    const HttpResponse response = co_await authorizedRequest(session, std::move(makeRequest), std::move(cancel));
    // Unlike the other calls, a refused upgrade shows the answer as it came.
    if (!response.isSuccess())
        throw AuthError::requestFailed(plainHttpErrorText(response.status, response.body), response.status);
    co_return pairIssuedBy(url, response);
}

QCoro::Task<LocalAuthStore::TokenPair> LocalAuthStore::refresh(HttpSession *session, bool clearOnFailure)
{
    co_await load();
    // Nothing comes back when the configured service did not issue the stored tokens, so a refresh
    // token is never sent to another service.
    const std::optional<QString> token = refreshToken();
    if (!token)
        throw AuthError::missingRefreshToken();
    HttpRequest request = jsonRequest(QStringLiteral("auth/jwt/refresh"), {{QStringLiteral("refresh_token"), *token}});
    const QUrl url = request.url;
    TokenPair pair;
    std::optional<QString> failure;
    // The status stays 0 for failures that carry no HTTP status, so that case can never sign the
    // user out. AuthError is caught before its base UserFacingError so that its status is kept.
    int status = 0;
    try {
        const HttpResponse response = co_await perform(session, std::move(request));
        pair = pairIssuedBy(url, response);
    } catch (const AuthError &error) {
        failure = error.text();
        status = error.status();
    } catch (const UserFacingError &error) {
        failure = error.text();
    }
    if (failure) {
        // Example: a 401 while the stored token is still the one sent leads to logout, then
        // refreshFailed with status 401. A 500 or a timeout leaves the tokens in place. If another
        // sign-in replaced the token meanwhile, its session is kept.
        if (clearOnFailure && isRefusedRefreshToken(status) && refreshToken() == token)
            co_await logout();
        throw AuthError::refreshFailed(*failure, status);
    }
    // Made outside the co_await: g++ 12 destroys a converted temporary there twice.
    const StateCondition sameSession = [sent = *token](const AuthState &state) { return state.refreshToken == sent; };
    // This is an early test against the cached state. saveTokens() tests the same condition again,
    // in order with the other writes, and binds the pair to pair.origin rather than to whatever
    // address is configured now.
    if (const std::optional<AuthState> current = cachedState(); current && !sameSession(*current))
        throw AuthError::refreshFailed(QStringLiteral("The account changed while its session was being refreshed."));
    // A pair that cannot be kept must not pass for a working session.
    if (!co_await saveTokens(pair.accessToken, pair.refreshToken, std::optional<QString>(), std::optional<bool>(),
                             sameSession, pair.origin))
        throw AuthError::refreshFailed(QStringLiteral("The new session could not be stored in the keychain."));
    co_return pair;
}

} // namespace tallowick
