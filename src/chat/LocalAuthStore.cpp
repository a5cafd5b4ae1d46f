#include "chat/LocalAuthStore.h"

#include "chat/Keychain.h"
#include "platform/Json.h"
#include "platform/OffThread.h"
#include "platform/Text.h"
#include "platform/UserDefaults.h"

#include <QHostAddress>
#include <QLoggingCategory>
#include <QUuid>

#include <mutex>

namespace tallowick {

namespace {

Q_LOGGING_CATEGORY(lcAuth, "tallowick.auth")

struct StateCache {
    std::mutex lock;
    std::optional<LocalAuthStore::AuthState> state;
    bool loaded = false;
};

StateCache &stateCache()
{
    static StateCache cache;
    return cache;
}

LocalAuthStore::AuthState normalised(const LocalAuthStore::AuthState &state)
{
    const std::optional<QString> access = text::trimmedNonEmpty(state.accessToken);
    const std::optional<QString> refresh = text::trimmedNonEmpty(state.refreshToken);
    // An origin means something only beside the tokens it binds.
    const bool hasTokens = access || refresh;
    return {access, refresh, text::trimmedNonEmpty(state.deviceID),
            hasTokens ? text::trimmedNonEmpty(state.origin) : std::nullopt};
}

// Any subset of the members; other members are ignored. Anything undecodable is an empty state.
LocalAuthStore::AuthState decodeState(const QString &text)
{
    try {
        const QJsonObject object = json::parseObject(text.toUtf8());
        return normalised(LocalAuthStore::AuthState{json::optionalString(object, QStringLiteral("accessToken")),
                                                    json::optionalString(object, QStringLiteral("refreshToken")),
                                                    json::optionalString(object, QStringLiteral("deviceID")),
                                                    json::optionalString(object, QStringLiteral("origin"))});
    } catch (const DecodingError &) {
        return {};
    }
}

QString encodeState(const LocalAuthStore::AuthState &state)
{
    QJsonObject object;
    if (state.accessToken)
        object.insert(QStringLiteral("accessToken"), *state.accessToken);
    if (state.refreshToken)
        object.insert(QStringLiteral("refreshToken"), *state.refreshToken);
    if (state.deviceID)
        object.insert(QStringLiteral("deviceID"), *state.deviceID);
    if (state.origin)
        object.insert(QStringLiteral("origin"), *state.origin);
    return QString::fromUtf8(json::toBytes(object));
}

bool isLoopbackHost(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

std::optional<QString> storedString(const QString &key)
{
    const QVariant value = UserDefaults::value(key);
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

QString newUUID()
{
    return text::uuidText(QUuid::createUuid());
}

} // namespace

bool LocalAuthStore::ensureLoaded()
{
    StateCache &cache = stateCache();
    {
        const std::lock_guard guard(cache.lock);
        if (cache.loaded)
            return true;
    }
    const KeychainReadResult read = keychainRead(keychainService, keychainAccount);
    if (read.failed)
        return false;
    AuthState loaded = read.value ? decodeState(*read.value) : AuthState{};
    // A session stored before sessions were bound belongs to the service configured when it is
    // first read again; the binding is stored at once so that a later change of address finds it.
    const bool bindNow = (loaded.accessToken || loaded.refreshToken) && !loaded.origin;
    if (bindNow)
        loaded.origin = configuredOrigin();
    {
        const std::lock_guard guard(cache.lock);
        if (cache.loaded)
            return true;
        cache.state = loaded;
        cache.loaded = true;
    }
    if (bindNow && !save(loaded))
        qCWarning(lcAuth).noquote() << QStringLiteral(
            "tallowick: The stored session could not be bound to its service; it is bound in memory only.");
    return true;
}

QCoro::Task<> LocalAuthStore::load(CancelToken cancel)
{
    if (isLoaded())
        co_return;
    const auto read = [](const CancelFlag &) { return keychainRead(keychainService, keychainAccount); };
    const KeychainReadResult result = co_await runOffThread(read, cancel);
    if (result.failed)
        throw KeychainError(result.reason);
    ensureLoaded();
}

bool LocalAuthStore::isLoaded()
{
    StateCache &cache = stateCache();
    const std::lock_guard guard(cache.lock);
    return cache.loaded;
}

bool LocalAuthStore::save(const AuthState &state)
{
    AuthState clean = normalised(state);
    if ((clean.accessToken || clean.refreshToken) && !clean.origin)
        clean.origin = text::trimmedNonEmpty(configuredOrigin());
    if (!ensureLoaded())
        return false;
    const bool empty = clean == AuthState{};
    if (!keychainWrite(empty ? std::nullopt : std::optional(encodeState(clean)), keychainService, keychainAccount))
        return false;
    StateCache &cache = stateCache();
    const std::lock_guard guard(cache.lock);
    cache.state = clean;
    cache.loaded = true;
    return true;
}

void LocalAuthStore::resetCachedState()
{
    StateCache &cache = stateCache();
    const std::lock_guard guard(cache.lock);
    cache.state.reset();
    cache.loaded = false;
}

std::optional<LocalAuthStore::AuthState> LocalAuthStore::cachedState()
{
    ensureLoaded();
    StateCache &cache = stateCache();
    const std::lock_guard guard(cache.lock);
    return cache.state;
}

std::optional<QString> LocalAuthStore::accessToken()
{
    const std::optional<AuthState> state = cachedState();
    return state && state->origin == configuredOrigin() ? state->accessToken : std::nullopt;
}

std::optional<QString> LocalAuthStore::refreshToken()
{
    const std::optional<AuthState> state = cachedState();
    return state && state->origin == configuredOrigin() ? state->refreshToken : std::nullopt;
}

QString LocalAuthStore::originOf(const QUrl &url)
{
    if (url.host().isEmpty())
        return {};
    const QString scheme = url.scheme().toLower();
    const int port = url.port(scheme == QLatin1String("https") ? 443 : 80);
    return scheme + QStringLiteral("://") + url.host().toLower() + QLatin1Char(':') + QString::number(port);
}

QString LocalAuthStore::configuredOrigin()
{
    const std::optional<QUrl> base = baseAddress();
    return base ? originOf(*base) : QString();
}

QString LocalAuthStore::baseURL()
{
    const QString configured = text::trimmed(storedString(baseURLKey).value_or(QString()));
    if (!configured.isEmpty() && isValidBaseURL(configured))
        return configured;
    return defaultBaseURL;
}

bool LocalAuthStore::isValidBaseURL(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("https") || (scheme == QLatin1String("http") && isLoopbackHost(url.host()));
}

bool LocalAuthStore::isInitialGuestSessionAvailable()
{
    if (UserDefaults::contains(initialGuestSessionAvailableKey))
        return UserDefaults::value(initialGuestSessionAvailableKey).toBool();
    if (storedString(guestIdentifierKey))
        return false;
    const std::optional<AuthState> state = cachedState();
    return !state || !state->deviceID;
}

QString LocalAuthStore::guestIdentifier()
{
    const QString stored = storedString(guestIdentifierKey).value_or(QString());
    return stored.isEmpty() ? newUUID() : stored;
}

void LocalAuthStore::storeGuestIdentifier(const QString &identifier)
{
    if (const std::optional<QString> value = text::trimmedNonEmpty(identifier))
        UserDefaults::setValue(guestIdentifierKey, *value);
}

QString LocalAuthStore::deviceID()
{
    // Every write below starts from a state that was really read: after a failed read a new
    // identifier would replace the stored one.
    const std::optional<AuthState> current = cachedState();
    if (current && current->deviceID)
        return *current->deviceID;
    const QString created = newUUID();
    if (!current || !save({current->accessToken, current->refreshToken, created, current->origin}))
        throw AuthError::requestFailed(QStringLiteral("Keychain access is required for guest login. Allow keychain "
                                                      "access and try again, or sign in with an account."));
    return created;
}

bool LocalAuthStore::saveTokens(const QString &accessToken, const QString &refreshToken,
                                const std::optional<QString> &identity, std::optional<bool> isGuest,
                                const StateCondition &stillCurrent, const QString &origin)
{
    const std::optional<AuthState> current = cachedState();
    if (!current || (stillCurrent && !stillCurrent(*current)) ||
        !save({accessToken, refreshToken, current->deviceID, origin}))
        return false;
    UserDefaults::setValue(initialGuestSessionAvailableKey, false);
    if (identity)
        UserDefaults::setValue(identityKey, *identity);
    if (isGuest)
        UserDefaults::setValue(isGuestKey, *isGuest);
    return true;
}

void LocalAuthStore::logout()
{
    const bool wasGuest = UserDefaults::value(isGuestKey, false).toBool();
    if (const std::optional<AuthState> current = cachedState(); !current) {
        // Deleting what could not be read would lose the device identifier; the item stays.
        qCWarning(lcAuth).noquote() << QStringLiteral(
            "tallowick: Logout could not read the stored session; the stored item is kept.");
    } else if (!save({std::nullopt, std::nullopt, current->deviceID})) {
        // The stored item keeps the tokens until the store works again; this process forgets them.
        StateCache &cache = stateCache();
        const std::lock_guard guard(cache.lock);
        if (cache.state) {
            cache.state->accessToken.reset();
            cache.state->refreshToken.reset();
        }
        qCWarning(lcAuth).noquote() << QStringLiteral(
            "tallowick: Logout could not delete the stored session; the tokens are forgotten in memory only.");
    }
    UserDefaults::setValue(initialGuestSessionAvailableKey, false);
    if (wasGuest)
        UserDefaults::remove(guestIdentifierKey);
    UserDefaults::setValue(isGuestKey, false);
    UserDefaults::remove(identityKey);
}

} // namespace tallowick
