#include "chat/LocalAuthStore.h"

#include "chat/FailureLog.h"
#include "chat/Keychain.h"
#include "platform/Json.h"
#include "platform/Logging.h"
#include "platform/OffThread.h"
#include "platform/Text.h"
#include "platform/UserDefaults.h"

#include <QFuture>
#include <QHostAddress>
#include <QUuid>

#include <mutex>
#include <utility>

namespace tallowick {

namespace {

struct StateCache {
    std::mutex lock;
    std::optional<LocalAuthStore::AuthState> state;
    bool loaded = false;
    // Moves with every change of the cache made outside a write's turn (a logout, a reset), so that
    // a read or write that began before it does not overrule it.
    quint64 changes = 0;
    // Writes run one at a time, in the order asked for; main thread only.
    Turns writes;

    quint64 generation()
    {
        const std::lock_guard guard(lock);
        return changes;
    }

    // Takes the state in unless the cache changed since `since`.
    bool install(const LocalAuthStore::AuthState &loadedState, quint64 since)
    {
        const std::lock_guard guard(lock);
        if (changes != since)
            return false;
        state = loadedState;
        loaded = true;
        return true;
    }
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

QCoro::Task<> LocalAuthStore::load(CancelToken cancel)
{
    // A read that began before the cache was reset may hold what was stored before; it is read again.
    while (!isLoaded()) {
        const quint64 generation = stateCache().generation();
        const auto read = [](const CancelFlag &) { return keychainRead(keychainService, keychainAccount); };
        const KeychainReadResult result = co_await runOffThread(read, cancel);
        if (result.failed)
            throw KeychainError(result.reason);
        AuthState loaded = result.value ? decodeState(*result.value) : AuthState{};
        // A session stored before sessions were bound belongs to the service configured when it is
        // first read again; the binding is stored at once so that a later change of address finds it.
        const bool bindNow = (loaded.accessToken || loaded.refreshToken) && !loaded.origin;
        if (bindNow)
            loaded.origin = configuredOrigin();
        if (stateCache().install(loaded, generation) && bindNow)
            storeBinding(loaded);
    }
}

bool LocalAuthStore::isLoaded()
{
    StateCache &cache = stateCache();
    const std::lock_guard guard(cache.lock);
    return cache.loaded;
}

QCoro::Task<> LocalAuthStore::storeBinding(AuthState loaded)
{
    // Made outside the co_await: g++ 12 destroys a converted temporary there twice.
    Change bind = [loaded](const AuthState &current) {
        return current == loaded ? std::optional(current) : std::nullopt;
    };
    if (co_await write(std::move(bind)) == WriteResult::failed)
        qCWarning(lcAuth).noquote() << QStringLiteral(
            "tallowick: The stored session could not be bound to its service; it is bound in memory only.");
}

QCoro::Task<bool> LocalAuthStore::save(AuthState state)
{
    // Made outside the co_await: g++ 12 destroys a converted temporary there twice.
    Change keep = [state](const AuthState &) { return std::optional(state); };
    co_return co_await write(std::move(keep)) == WriteResult::stored;
}

QCoro::Task<LocalAuthStore::WriteResult> LocalAuthStore::write(Change change)
{
    const Turns::Turn turn = stateCache().writes.next();
    co_await finishedOrCancelled(turn.earlier, CancelToken());
    try {
        co_await load();
    } catch (const KeychainError &) {
        co_return WriteResult::failed;
    }
    const std::optional<AuthState> current = cachedState();
    const std::optional<AuthState> next = current ? change(*current) : std::nullopt;
    if (!next)
        co_return WriteResult::refused;
    AuthState clean = normalised(*next);
    if ((clean.accessToken || clean.refreshToken) && !clean.origin)
        clean.origin = text::trimmedNonEmpty(configuredOrigin());
    const quint64 generation = stateCache().generation();
    const std::optional<QString> text = clean == AuthState{} ? std::nullopt : std::optional(encodeState(clean));
    const auto store = [text](const CancelFlag &) { return keychainWrite(text, keychainService, keychainAccount); };
    if ((co_await runOffThread(store, CancelToken())).failed)
        co_return WriteResult::failed;
    // A logout or reset meanwhile has the last word; what was stored here is replaced by the
    // write that comes after it, or read again.
    co_return stateCache().install(clean, generation) ? WriteResult::stored : WriteResult::refused;
}

void LocalAuthStore::resetCachedState()
{
    StateCache &cache = stateCache();
    const std::lock_guard guard(cache.lock);
    cache.state.reset();
    cache.loaded = false;
    ++cache.changes;
}

std::optional<LocalAuthStore::AuthState> LocalAuthStore::cachedState()
{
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
    // A device identifier without the flag was left by an earlier version, or outlived the settings
    // in the keychain: whether a session was had cannot be told, so it counts as used.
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

QCoro::Task<QString> LocalAuthStore::deviceID()
{
    const auto keychainRequired = [] {
        return AuthError::requestFailed(QStringLiteral("Keychain access is required for guest login. Allow keychain "
                                                       "access and try again, or sign in with an account."));
    };
    // Every write below starts from a state that was really read: after a failed read a new
    // identifier would replace the stored one.
    try {
        co_await load();
    } catch (const KeychainError &) {
        throw keychainRequired();
    }
    const QString created = newUUID();
    // An identifier stored meanwhile by another caller is kept.
    Change addDevice = [created](const AuthState &current) -> std::optional<AuthState> {
        if (current.deviceID)
            return std::nullopt;
        return AuthState{current.accessToken, current.refreshToken, created, current.origin};
    };
    co_await write(std::move(addDevice));
    const std::optional<AuthState> now = cachedState();
    if (!now || !now->deviceID)
        throw keychainRequired();
    co_return *now->deviceID;
}

QCoro::Task<bool> LocalAuthStore::saveTokens(QString accessToken, QString refreshToken, std::optional<QString> identity,
                                             std::optional<bool> isGuest, StateCondition stillCurrent, QString origin)
{
    Change replaceTokens = [=](const AuthState &current) -> std::optional<AuthState> {
        if (stillCurrent && !stillCurrent(current))
            return std::nullopt;
        return AuthState{accessToken, refreshToken, current.deviceID, origin};
    };
    if (co_await write(std::move(replaceTokens)) != WriteResult::stored)
        co_return false;
    UserDefaults::setValue(initialGuestSessionAvailableKey, false);
    if (identity)
        UserDefaults::setValue(identityKey, *identity);
    if (isGuest)
        UserDefaults::setValue(isGuestKey, *isGuest);
    co_return true;
}

QCoro::Task<> LocalAuthStore::logout()
{
    const bool wasGuest = UserDefaults::value(isGuestKey, false).toBool();
    bool readable = true;
    try {
        co_await load();
    } catch (const KeychainError &) {
        readable = false;
    }
    if (readable) {
        // Signed out from here on, whatever the store does and whichever write is still on its way.
        StateCache &cache = stateCache();
        const std::lock_guard guard(cache.lock);
        if (cache.state)
            *cache.state = AuthState{std::nullopt, std::nullopt, cache.state->deviceID, std::nullopt};
        ++cache.changes;
    } else {
        // Deleting what could not be read would lose the device identifier; the item stays.
        qCWarning(lcAuth).noquote() << QStringLiteral(
            "tallowick: Logout could not read the stored session; the stored item is kept.");
    }
    UserDefaults::setValue(initialGuestSessionAvailableKey, false);
    if (wasGuest)
        UserDefaults::remove(guestIdentifierKey);
    UserDefaults::setValue(isGuestKey, false);
    UserDefaults::remove(identityKey);
    if (!readable)
        co_return;
    Change dropTokens = [](const AuthState &current) {
        return std::optional(AuthState{std::nullopt, std::nullopt, current.deviceID, std::nullopt});
    };
    if (co_await write(std::move(dropTokens)) == WriteResult::failed)
        // The stored item keeps the tokens until the store works again; this process forgets them.
        qCWarning(lcAuth).noquote() << QStringLiteral(
            "tallowick: Logout could not delete the stored session; the tokens are forgotten in memory only.");
}

} // namespace tallowick
