#include "chat/LocalAuthStore.h"

#include "chat/RefreshCoordinator.h"

namespace tallowick {

QCoro::Task<HttpResponse> LocalAuthStore::authorizedRequest(HttpSession *session, RequestMaker makeRequest,
                                                            CancelToken cancel)
{
    // The stored session is read on a worker; a store that does not answer holds up this request
    // only, which its cancel ends.
    co_await load(cancel);
    const std::optional<QString> token = accessToken();
    if (!token)
        throw AuthError::missingAccessToken();
    co_return co_await sendAuthorized(session, std::move(makeRequest), *token, true, std::move(cancel));
}

QCoro::Task<HttpResponse> LocalAuthStore::sendAuthorized(HttpSession *session, RequestMaker makeRequest,
                                                         QString accessToken, bool allowRetry, CancelToken cancel)
{
    HttpRequest request = makeRequest();
    // The token belongs to the configured service; a request built for another one gets none.
    if (originOf(request.url) != configuredOrigin())
        throw AuthError::missingAccessToken();
    request.headers.removeIf([](const auto &header) { return header.first.compare("Authorization", Qt::CaseInsensitive) == 0; });
    request.headers.append({"Authorization", "Bearer " + accessToken.toUtf8()});
    request.carriesCredentials = true;
    // The resend after a refresh is the only one; a dropped connection fails the send.
    request.resendable = false;
    HttpResponse response = co_await session->send(std::move(request), cancel);
    if (response.status == -1)
        throw AuthError::requestFailed(QStringLiteral("No HTTP response from auth server."));
    if (!allowRetry || !isTokenExpiredResponse(response))
        co_return response;

    // A refresh that ended after this send went out has already replaced the refused token: the
    // stored one is newer, so it is resent as it is and no second refresh is started.
    const std::optional<QString> stored = LocalAuthStore::accessToken();
    if (stored && *stored != accessToken)
        co_return co_await sendAuthorized(session, std::move(makeRequest), *stored, false, std::move(cancel));
    co_await refreshShared(session, true, cancel);
    // The refresh stored the new pair; that is the token to send.
    const std::optional<QString> renewed = LocalAuthStore::accessToken();
    if (!renewed)
        throw AuthError::missingAccessToken();
    co_return co_await sendAuthorized(session, std::move(makeRequest), *renewed, false, std::move(cancel));
}

bool LocalAuthStore::isTokenExpiredResponse(const HttpResponse &response)
{
    if (response.status != 401)
        return false;
    for (const auto &[name, value] : response.headers) {
        if (name.compare("WWW-Authenticate", Qt::CaseInsensitive) != 0)
            continue;
        const QByteArray lower = value.toLower();
        if (lower.contains("invalid_token") || lower.contains("expired"))
            return true;
    }
    const std::optional<ErrorEnvelope> envelope = ErrorEnvelope::decode(response.body);
    return envelope && envelope->error && envelope->error->type == QLatin1String("token_expired");
}

QCoro::Task<LocalAuthStore::TokenPair> LocalAuthStore::refreshShared(HttpSession *session, bool clearOnFailure,
                                                                     CancelToken cancel)
{
    // Made outside the co_await: g++ 12 destroys a converted temporary there twice.
    RefreshCoordinator::Operation operation = [session, clearOnFailure] { return refresh(session, clearOnFailure); };
    co_return co_await RefreshCoordinator::shared().refresh(std::move(operation), std::move(cancel));
}

} // namespace tallowick
