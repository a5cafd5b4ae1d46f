/*
 * Reads and writes string secrets through a replaceable backend, fronted by a process-wide cache
 * of known values and known absences. Each public call first builds a "service|account" key. A
 * read answers from the cache when it knows that key, and otherwise asks the backend and records
 * what it found. A write goes to the backend first and touches the cache only once the store has
 * accepted it. The cache and the backend pointer are two separately locked singletons, and
 * installing a new backend empties the cache.
 */
#include "chat/Keychain.h"

#include "platform/LibSecretBackend.h"
#include "platform/Logging.h"
#include "platform/Text.h"

#include <QHash>
#include <QSet>

#include <mutex>

namespace tallowick {

namespace {

// A key is in `values` (a known value), in `missing` (known to be absent) or in neither (unknown,
// so the store must be asked); keychainCacheStore keeps the two disjoint by moving a key from one
// set to the other.
struct KeychainCache {
    std::mutex lock;
    QHash<QString, QString> values;
    QSet<QString> missing; // never holds a key that `values` holds
};

KeychainCache &keychainCache()
{
    // A function-local static is initialised once and thread-safely, so whichever thread touches
    // the cache first creates it.
    static KeychainCache cache;
    return cache;
}

struct CacheLookup {
    bool known = false;
    std::optional<QString> value;
};

// A known value gives {true, value}, a known absence gives {true, nullopt}, and an unknown key
// gives {false, nullopt}, which tells the caller to ask the store.
CacheLookup keychainCacheLookup(const QString &key)
{
    KeychainCache &cache = keychainCache();
    const std::lock_guard guard(cache.lock);
    if (const auto it = cache.values.constFind(key); it != cache.values.cend())
        return {true, *it};
    return {cache.missing.contains(key), std::nullopt};
}

// A nullopt value records an absence, so an item whose bytes failed UTF-8 decoding in keychainRead
// is cached as missing too.
void keychainCacheStore(const std::optional<QString> &value, const QString &key)
{
    KeychainCache &cache = keychainCache();
    const std::lock_guard guard(cache.lock);
    if (value) {
        cache.values.insert(key, *value);
        cache.missing.remove(key);
    } else {
        cache.values.remove(key);
        cache.missing.insert(key);
    }
}

QString cacheKey(const QString &service, const QString &account)
{
    return service + QLatin1Char('|') + account;
}

struct InstalledBackend {
    std::mutex lock;
    std::shared_ptr<SecretBackend> backend = std::make_shared<LibSecretBackend>();
};

InstalledBackend &installedBackend()
{
    static InstalledBackend installed;
    return installed;
}

// The store call runs on the calling thread and blocks it until the store answers, which a store
// that hangs may take long: the main thread calls through runOffThread. The lock only guards the
// pointer, never the call.
template <typename Call>
SecretOutcome withBackend(Call call)
{
    // The shared_ptr is copied under the lock, so a concurrent setKeychainBackend cannot destroy
    // the store while this call is still using it.
    std::shared_ptr<SecretBackend> backend;
    {
        InstalledBackend &installed = installedBackend();
        const std::lock_guard guard(installed.lock);
        backend = installed.backend;
    }
    return call(*backend);
}

bool isDenial(int status)
{
    // A denial changes only the log wording; the caller gets the same failed result either way.
    return status == SecretStatus::authFailed || status == SecretStatus::userCanceled
        || status == SecretStatus::interactionNotAllowed;
}

QString reasonOf(const SecretOutcome &outcome)
{
    // When the backend gave no message, the numeric status is used as the reason.
    return outcome.message.isEmpty() ? QStringLiteral("OSStatus %1").arg(outcome.status) : outcome.message;
}

// Logs the failure and answers its reason.
QString logKeychainFailure(const SecretOutcome &outcome, const char *operation, const QString &service,
                           const QString &account)
{
    const QString reason = reasonOf(outcome);
    const QString format = isDenial(outcome.status)
        ? QStringLiteral("tallowick: Keychain access denied during %1 for %2/%3 (%4).")
        : QStringLiteral("tallowick: Keychain error during %1 for %2/%3 (%4).");
    qCWarning(lcKeychain).noquote() << format.arg(QLatin1String(operation), service, account, reason);
    return reason;
}

KeychainWriteResult writeFailure(const SecretOutcome &outcome, const char *operation, const QString &service,
                                 const QString &account)
{
    return {true, logKeychainFailure(outcome, operation, service, account)};
}

KeychainWriteResult deleteItem(const QString &key, const QString &service, const QString &account)
{
    const SecretOutcome removed = withBackend([&](SecretBackend &store) { return store.remove(service, account); });
    // itemNotFound counts as success: the goal of a delete is reached, and the absence is cached.
    if (removed.status != SecretStatus::success && removed.status != SecretStatus::itemNotFound)
        return writeFailure(removed, "SecItemDelete", service, account);
    keychainCacheStore(std::nullopt, key);
    return {};
}

// Update, else add; when the add finds the item added meanwhile, the update is tried once more.
KeychainWriteResult storeValue(const QByteArray &data, const QString &service, const QString &account)
{
    // Kept as a named lambda so that the retry below reuses it.
    const auto update = [&](SecretBackend &store) { return store.update(service, account, data); };
    const SecretOutcome updated = withBackend(update);
    if (updated.status == SecretStatus::success)
        return {};
    if (updated.status != SecretStatus::itemNotFound)
        return writeFailure(updated, "SecItemUpdate", service, account);
    const SecretOutcome added = withBackend([&](SecretBackend &store) { return store.add(service, account, data); });
    if (added.status == SecretStatus::success)
        return {};
    // duplicateItem means another writer added the item between the failed update and this add.
    if (added.status != SecretStatus::duplicateItem)
        return writeFailure(added, "SecItemAdd", service, account);
    const SecretOutcome retried = withBackend(update);
    if (retried.status == SecretStatus::success)
        return {};
    // There is only one retry; a second failure is labelled separately in the log.
    return writeFailure(retried, "SecItemUpdate(retry)", service, account);
}

} // namespace

KeychainReadResult keychainRead(const QString &service, const QString &account)
{
    const QString key = cacheKey(service, account);
    // Both a cached value and a cached absence return here without reaching the store.
    if (const CacheLookup cached = keychainCacheLookup(key); cached.known)
        return {cached.value};

    const SecretOutcome found = withBackend([&](SecretBackend &store) { return store.find(service, account); });
    if (found.status == SecretStatus::itemNotFound) {
        keychainCacheStore(std::nullopt, key);
        return {};
    }
    if (found.status == SecretStatus::success) {
        // Invalid UTF-8 gives nullopt, which is both returned and cached as an absence.
        const std::optional<QString> value = text::decodeUtf8Strict(found.data);
        keychainCacheStore(value, key);
        return {value};
    }
    // Failures other than itemNotFound are logged and never cached.
    const QString reason = logKeychainFailure(found, "SecItemCopyMatching", service, account);
    // Another thread may have written the item meanwhile; only then is there an answer.
    const CacheLookup now = keychainCacheLookup(key);
    // If another thread cached the key meanwhile, its value is returned as a success with an empty
    // reason; otherwise the result is failed, with no value and the store's reason.
    return {now.value, !now.known, now.known ? QString() : reason};
}

KeychainWriteResult keychainWrite(const std::optional<QString> &value, const QString &service, const QString &account,
                                  [[maybe_unused]] const std::optional<QString> &accessible)
{
    const QString key = cacheKey(service, account);
    if (!value)
        return deleteItem(key, service, account);
    const KeychainWriteResult stored = storeValue(value->toUtf8(), service, account);
    // A failed write leaves the cache as it was.
    if (!stored.failed)
        keychainCacheStore(value, key);
    return stored;
}

void keychainClearCache()
{
    KeychainCache &cache = keychainCache();
    const std::lock_guard guard(cache.lock);
    cache.values.clear();
    cache.missing.clear();
}

void setKeychainBackend(std::shared_ptr<SecretBackend> backend)
{
    {
        InstalledBackend &installed = installedBackend();
        const std::lock_guard guard(installed.lock);
        installed.backend = std::move(backend);
    }
    // Entries read from the previous backend would be wrong for the new one.
    keychainClearCache();
}

} // namespace tallowick
