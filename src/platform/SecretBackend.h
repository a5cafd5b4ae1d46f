#pragma once

#include <QByteArray>
#include <QString>

namespace tallowick {

// Status codes of the secret store. They keep the numbers of the classic keychain statuses, so a
// failure that comes without a text of its own still names its code in the log.
namespace SecretStatus {
inline constexpr int success = 0;
inline constexpr int itemNotFound = -25300;
inline constexpr int duplicateItem = -25299;
// The three denials: the store refused, the user dismissed the request, or the item stayed locked.
inline constexpr int authFailed = -25293;
inline constexpr int userCanceled = -128;
inline constexpr int interactionNotAllowed = -25308;
// Any other failure of the store (the I/O error code).
inline constexpr int failed = -36;
} // namespace SecretStatus

struct SecretOutcome {
    int status = SecretStatus::success;
    QString message; // the store's own text for a failure; empty when it has none
    QByteArray data; // the item's bytes after a successful find
};

// One string item per (service, account) pair in the user's secret store. Calls are synchronous,
// made on worker threads (one at a time per caller), and block until the store answers.
class SecretBackend {
public:
    virtual ~SecretBackend() = default;

    // success with the data, itemNotFound, or a failure. A failure never means the item is absent.
    virtual SecretOutcome find(const QString &service, const QString &account) = 0;
    // Replaces the data of an existing item; itemNotFound when there is none.
    virtual SecretOutcome update(const QString &service, const QString &account, const QByteArray &data) = 0;
    // Creates the item; duplicateItem when it exists already.
    virtual SecretOutcome add(const QString &service, const QString &account, const QByteArray &data) = 0;
    // itemNotFound when there was nothing to remove.
    virtual SecretOutcome remove(const QString &service, const QString &account) = 0;
};

} // namespace tallowick
