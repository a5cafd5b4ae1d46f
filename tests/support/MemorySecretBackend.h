#pragma once

#include "platform/SecretBackend.h"

#include <QHash>
#include <QList>
#include <QPair>

#include <array>
#include <mutex>
#include <optional>

namespace tallowick::test {

// A secret store in memory, for tests: it keeps items like the real store, counts the calls made to
// it, and answers a scripted outcome in place of the next call of an operation. Calls come from the
// store's worker threads while the test thread looks on, so each takes the lock.
class MemorySecretBackend : public SecretBackend {
public:
    enum class Operation { find, update, add, remove };

    SecretOutcome find(const QString &service, const QString &account) override;
    SecretOutcome update(const QString &service, const QString &account, const QByteArray &data) override;
    SecretOutcome add(const QString &service, const QString &account, const QByteArray &data) override;
    SecretOutcome remove(const QString &service, const QString &account) override;

    // The next call of the operation answers this outcome and leaves the items as they are.
    // Several scripted outcomes are answered in the order they were given.
    void script(Operation operation, SecretOutcome outcome);
    int calls(Operation operation) const;

    std::optional<QByteArray> item(const QString &service, const QString &account) const;
    void setItem(const QString &service, const QString &account, const QByteArray &data);

private:
    std::optional<SecretOutcome> beginCall(Operation operation);

    mutable std::mutex m_lock;
    QHash<QPair<QString, QString>, QByteArray> m_items;
    std::array<QList<SecretOutcome>, 4> m_scripted;
    std::array<int, 4> m_calls{};
};

} // namespace tallowick::test
