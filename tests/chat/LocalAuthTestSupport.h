#pragma once

#include "chat/Keychain.h"
#include "chat/LocalAuthStore.h"
#include "support/MemorySecretBackend.h"
#include "platform/UserDefaults.h"
#include "support/FakeHostedService.h"
#include "support/SyncWait.h"
#include "support/TestFolders.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include <memory>
#include <optional>

namespace tallowick::test {

using Operation = MemorySecretBackend::Operation;

inline const QString kUser = QStringLiteral("user@example.com");
inline const QString kPassword = QStringLiteral("pa ss&w=rd+1");

// Each case starts with empty settings, an empty in-memory secret store and nothing cached, with
// the account pointed at the service when one is given. Any warning not announced with
// QTest::ignoreMessage fails the case: nothing is meant to be logged on the way.
inline std::shared_ptr<MemorySecretBackend> useCleanAccount(const FakeHostedService *service = nullptr)
{
    // A write of the state still on its way from an earlier case (loading a session stored without
    // its service binds it in the background) would land in this case's store: writes run in the
    // order asked for, so one that changes nothing ends after all of them.
    setKeychainBackend(std::make_shared<MemorySecretBackend>());
    LocalAuthStore::resetCachedState();
    syncWait(LocalAuthStore::saveTokens(QString(), QString(), std::nullopt, std::nullopt,
                                        [](const LocalAuthStore::AuthState &) { return false; }));
    useCleanTestFolders();
    auto backend = std::make_shared<MemorySecretBackend>();
    setKeychainBackend(backend);
    LocalAuthStore::resetCachedState();
    if (service)
        UserDefaults::setValue(LocalAuthStore::baseURLKey, service->baseURL().toString());
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
    return backend;
}

// The stored auth state as JSON; empty when there is no item.
inline QJsonObject storedState(const MemorySecretBackend &backend)
{
    const std::optional<QByteArray> item = backend.item(LocalAuthStore::keychainService, LocalAuthStore::keychainAccount);
    return item ? QJsonDocument::fromJson(*item).object() : QJsonObject();
}

inline void storeState(MemorySecretBackend &backend, const QByteArray &json)
{
    backend.setItem(LocalAuthStore::keychainService, LocalAuthStore::keychainAccount, json);
}

// Reads the stored state into the cache, as the application does at start-up.
inline void loadState()
{
    syncWait(LocalAuthStore::load());
}

// Signs kUser in as the account dialogs would: a pair issued by the service, stored.
inline FakeHostedService::Tokens signIn(FakeHostedService &service)
{
    if (!service.hasUser(kUser))
        service.addUser(kUser, kPassword);
    const FakeHostedService::Tokens tokens = service.issueTokens(kUser);
    if (!syncWait(LocalAuthStore::saveTokens(tokens.accessToken, tokens.refreshToken, kUser, false)))
        qFatal("signIn: the tokens were not stored");
    return tokens;
}

inline QByteArray bearer(const QString &token)
{
    return "Bearer " + token.toUtf8();
}

} // namespace tallowick::test
