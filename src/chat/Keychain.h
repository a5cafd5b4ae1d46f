#pragma once

#include "platform/Errors.h"

#include <QString>

#include <memory>
#include <optional>

namespace tallowick {

class SecretBackend;

// What a read found. A failed read says nothing about the item: a caller must not take it for an
// absent item, or it would replace what it could not read.
struct KeychainReadResult {
    std::optional<QString> value; // nothing: no item, or an item whose bytes are not UTF-8
    bool failed = false;
    QString reason; // why a failed read failed, in the store's words
};

// What a write did: the item stored (or deleted), or not, and then why.
struct KeychainWriteResult {
    bool failed = false;
    QString reason; // why a failed write failed, in the store's words
};

// The secret store could not be read; the text names the store's reason.
class KeychainError : public UserFacingError {
public:
    explicit KeychainError(const QString &reason)
        : UserFacingError(QStringLiteral("The secret store could not be read (%1).").arg(reason))
    {
    }
};

// The secret store could not be written; the text names the store's reason.
class KeychainWriteError : public UserFacingError {
public:
    explicit KeychainWriteError(const QString &reason)
        : UserFacingError(QStringLiteral("The secret store could not be written (%1).").arg(reason))
    {
    }
};

// String items in the user's secret store, one per (service, account) pair, behind a process-wide
// cache of values and of items known to be absent. Nothing throws: a failure logs one line under
// "tallowick.keychain" (never the value) and reads or writes as failed, with the store's reason.
// Failed reads are not cached, so the next read asks the store again. A call that the cache cannot
// answer waits for the store on the calling thread, for as long as the store takes: never call it
// on the main thread but through runOffThread. Any thread may call.
KeychainReadResult keychainRead(const QString &service, const QString &account);

// Stores the value (updates the item, else adds it); no value deletes the item. `accessible` names
// an item accessibility class; the Secret Service has no such classes, so it is accepted and ignored.
KeychainWriteResult keychainWrite(const std::optional<QString> &value, const QString &service, const QString &account,
                   const std::optional<QString> &accessible = std::nullopt);

// Forgets every cached value and absence without touching the store.
void keychainClearCache();

// The store behind the functions above: the Secret Service (LibSecretBackend) until another is set.
// Setting one also empties the cache, which belonged to the previous store.
void setKeychainBackend(std::shared_ptr<SecretBackend> backend);

} // namespace tallowick
