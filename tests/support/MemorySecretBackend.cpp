/*
 * Each operation takes the lock, then calls beginCall, which counts the call and hands back a
 * queued scripted outcome if there is one. Otherwise the operation works on a hash keyed by the
 * (service, account) pair. Success is answered as a default-constructed SecretOutcome. item and
 * setItem let the test read and seed the store without counting calls or using up scripts.
 */
#include "support/MemorySecretBackend.h"

namespace tallowick::test {

namespace {

std::size_t indexOf(MemorySecretBackend::Operation operation)
{
    // The enum's order (find, update, add, remove) gives indices 0 to 3 into the four-slot arrays.
    return std::size_t(operation);
}

} // namespace

SecretOutcome MemorySecretBackend::find(const QString &service, const QString &account)
{
    const std::lock_guard guard(m_lock);
    // A scripted outcome wins. The items stay untouched, and the call has still been counted.
    if (auto scripted = beginCall(Operation::find))
        return *scripted;
    const auto it = m_items.constFind({service, account});
    if (it == m_items.cend())
        return {SecretStatus::itemNotFound, {}};
    return {SecretStatus::success, {}, *it};
}

SecretOutcome MemorySecretBackend::update(const QString &service, const QString &account, const QByteArray &data)
{
    const std::lock_guard guard(m_lock);
    if (auto scripted = beginCall(Operation::update))
        return *scripted;
    // Update only replaces an existing item. A missing pair answers itemNotFound and is not added.
    const auto it = m_items.find({service, account});
    if (it == m_items.end())
        return {SecretStatus::itemNotFound, {}};
    *it = data;
    return {};
}

SecretOutcome MemorySecretBackend::add(const QString &service, const QString &account, const QByteArray &data)
{
    const std::lock_guard guard(m_lock);
    if (auto scripted = beginCall(Operation::add))
        return *scripted;
    // An existing pair is never overwritten here; it answers duplicateItem.
    if (m_items.contains({service, account}))
        return {SecretStatus::duplicateItem, {}};
    m_items.insert({service, account}, data);
    return {};
}

SecretOutcome MemorySecretBackend::remove(const QString &service, const QString &account)
{
    const std::lock_guard guard(m_lock);
    if (auto scripted = beginCall(Operation::remove))
        return *scripted;
    // QHash::remove returns how many entries went; 0 means the pair was absent.
    if (!m_items.remove({service, account}))
        return {SecretStatus::itemNotFound, {}};
    return {};
}

void MemorySecretBackend::script(Operation operation, SecretOutcome outcome)
{
    const std::lock_guard guard(m_lock);
    m_scripted[indexOf(operation)].append(std::move(outcome));
}

int MemorySecretBackend::calls(Operation operation) const
{
    const std::lock_guard guard(m_lock);
    return m_calls[indexOf(operation)];
}

std::optional<QByteArray> MemorySecretBackend::item(const QString &service, const QString &account) const
{
    const std::lock_guard guard(m_lock);
    const auto it = m_items.constFind({service, account});
    if (it == m_items.cend())
        return std::nullopt;
    return *it;
}

// Inserts or overwrites directly, so a test can seed the store before the code under test runs.
void MemorySecretBackend::setItem(const QString &service, const QString &account, const QByteArray &data)
{
    const std::lock_guard guard(m_lock);
    m_items.insert({service, account}, data);
}

// Counts the call and answers its scripted outcome, if one is waiting.
std::optional<SecretOutcome> MemorySecretBackend::beginCall(Operation operation)
{
    // beginCall runs under the caller's lock and takes none itself. The count rises before the
    // queue is checked, so scripted calls are counted too.
    ++m_calls[indexOf(operation)];
    QList<SecretOutcome> &queue = m_scripted[indexOf(operation)];
    if (queue.isEmpty())
        return std::nullopt;
    // takeFirst makes the queue first-in first-out. After script(find, A) and script(find, B), the
    // next find answers A, the one after answers B, and a third searches the items.
    return queue.takeFirst();
}

} // namespace tallowick::test
