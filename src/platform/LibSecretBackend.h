#pragma once

#include "platform/SecretBackend.h"

namespace tallowick {

// The freedesktop Secret Service through libsecret: items of the schema "com.tallowick.app.Secret"
// in the default collection, told apart by their "service" and "account" attributes.
class LibSecretBackend : public SecretBackend {
public:
    SecretOutcome find(const QString &service, const QString &account) override;
    SecretOutcome update(const QString &service, const QString &account, const QByteArray &data) override;
    SecretOutcome add(const QString &service, const QString &account, const QByteArray &data) override;
    SecretOutcome remove(const QString &service, const QString &account) override;
};

} // namespace tallowick
