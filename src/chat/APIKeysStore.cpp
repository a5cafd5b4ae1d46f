/*
 * Holds the API keys for four chat providers. It keeps them as one JSON item in the keychain and
 * falls back to keys from environment variables. A keychain read runs on the thread pool.
 * finishLoading takes its result in once, whether the watcher or an awaiting coroutine gets there
 * first, and caches the payload plus a per-provider menu cache. setKey serialises saves through
 * turns, waits for the load, writes the whole trimmed payload off-thread and updates the caches
 * only after the write succeeds. Reads of a key prefer the stored value over the environment
 * default, and masked descriptions report loading or failure until a read has been applied.
 */
#include "chat/APIKeysStore.h"

#include "chat/Keychain.h"
#include "platform/AppIdentity.h"
#include "platform/Json.h"
#include "platform/OffThread.h"
#include "platform/Text.h"

#include <QFutureWatcher>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <utility>

namespace tallowick {

namespace {

// Member names of the stored JSON and provider identifiers of the menu, in the order of Field.
const std::array<QString, 4> jsonNames = {QStringLiteral("openAI"), QStringLiteral("anthropic"),
                                          QStringLiteral("gemini"), QStringLiteral("llama")};
// Indexed by Field like jsonNames; these are the keys of the menu cache.
const std::array<QString, 4> providerIDs = {QStringLiteral("openai"), QStringLiteral("anthropic"),
                                            QStringLiteral("gemini"), QStringLiteral("llama")};

// The last `count` user-perceived characters, or the whole text when it is shorter.
QString lastCharacters(const QString &text, int count)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.toEnd();
    qsizetype start = text.size();
    // Each step moves back one grapheme boundary; with count 6, the last six user-perceived
    // characters stay whole, even emoji made of several code units.
    for (int i = 0; i < count && start > 0; ++i)
        start = finder.toPreviousBoundary();
    return text.mid(start);
}

std::size_t indexOf(APIKeysStore::Field field)
{
    return std::size_t(field);
}

} // namespace

// Every member is optional and others are ignored, but a present member must be a string.
std::optional<APIKeysStore::ProviderKeysPayload> APIKeysStore::decodePayload(const QString &text)
{
    try {
        const QJsonObject object = json::parseObject(text.toUtf8());
        ProviderKeysPayload payload;
        // A missing member and a blank string both become nullopt, so "  " is stored as no key. A
        // malformed object gives nullopt for the whole payload.
        for (std::size_t i = 0; i < payload.size(); ++i)
            payload[i] = text::trimmedNonEmpty(json::optionalString(object, jsonNames[i]));
        return payload;
    } catch (const DecodingError &) {
        return std::nullopt;
    }
}

QString APIKeysStore::encodePayload(const ProviderKeysPayload &payload)
{
    QJsonObject object;
    for (std::size_t i = 0; i < payload.size(); ++i) {
        // Absent keys are left out of the JSON rather than written as null.
        if (payload[i])
            object.insert(jsonNames[i], *payload[i]);
    }
    return QString::fromUtf8(json::toBytes(object));
}

APIKeysStore &APIKeysStore::shared()
{
    static APIKeysStore store;
    return store;
}

APIKeysStore::APIKeysStore()
    : keychainService(bundleIdentifier + QStringLiteral(".apiKeys")),
      keychainAccount(QStringLiteral("providerKeys.v1")),
      m_defaultKeys{qEnvironmentVariable("OPENAI_API_KEY"), qEnvironmentVariable("ANTHROPIC_API_KEY"),
                    qEnvironmentVariableIsSet("GEMINI_API_KEY") ? qEnvironmentVariable("GEMINI_API_KEY")
                                                                : qEnvironmentVariable("GOOGLE_API_KEY"),
                    qEnvironmentVariable("LLAMA_API_KEY")}
{
}

void APIKeysStore::startLoading()
{
    // Returns when a payload is already applied or a read is still in flight and not yet taken in,
    // so at most one read runs at a time.
    if (m_didHydratePayload || !m_loadingTakenIn)
        return;
    m_loadingTakenIn = false;
    m_lastReadFailed = false;
    // The service and account are passed by value so the worker touches no store member.
    m_loading = QtConcurrent::run(&APIKeysStore::loadPayloadFromKeychain, keychainService, keychainAccount);
    auto *watcher = new QFutureWatcher<LoadedPayload>(this);
    // Whichever runs first, this watcher or a waiter in waitUntilLoaded, applies the result;
    // finishLoading makes the second call do nothing.
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        watcher->deleteLater();
        finishLoading();
    });
    watcher->setFuture(m_loading);
}

QCoro::Task<> APIKeysStore::waitUntilLoaded(QPointer<APIKeysStore> store, CancelToken cancel)
{
    cancel.check();
    if (store->m_didHydratePayload)
        co_return;
    store->startLoading();
    // Another read may begin before this waiter resumes; the reason is the one of the read awaited.
    const QFuture<LoadedPayload> read = store->m_loading;
    co_await finishedOrCancelled(QFuture<void>(read), cancel);
    cancel.check();
    // The store goes only when the application does.
    if (!store)
        throw CancelledError();
    // Applies the result now instead of waiting for the watcher's queued signal.
    store->finishLoading();
    // Still not hydrated means the read failed (or a newer read is unfinished), so the failure
    // surfaces to the caller.
    if (!store->m_didHydratePayload)
        throw KeychainError(read.result().reason);
}

void APIKeysStore::finishLoading()
{
    // The watcher of an earlier read may report after a waiter took that read in and began another.
    if (m_loadingTakenIn || !m_loading.isFinished())
        return;
    // Marked before applying, so that a re-entrant call or the other finisher skips this read.
    m_loadingTakenIn = true;
    apply(m_loading.result());
    // Emitted on failure too; listeners check the store's state, such as the masked descriptions.
    Q_EMIT loadFinished();
}

void APIKeysStore::apply(const LoadedPayload &loaded)
{
    if (loaded.readFailed) {
        // A failed read leaves the store unhydrated with any earlier cache untouched, and a later
        // startLoading may try again.
        m_lastReadFailed = true;
        return;
    }
    if (loaded.payload) {
        // A stored item that failed to decode arrives here as no payload and is handled like no
        // item at all.
        m_cachedPayload = loaded.payload;
    } else {
        // Written only with the next successful save, together with what that save changes.
        ProviderKeysPayload defaults;
        std::transform(m_defaultKeys.cbegin(), m_defaultKeys.cend(), defaults.begin(),
                       [](const QString &key) { return text::trimmedNonEmpty(key); });
        m_cachedPayload = defaults;
    }
    m_didHydratePayload = true;
    refreshMenuCache(*m_cachedPayload);
}

QCoro::Task<> APIKeysStore::setKey(QPointer<APIKeysStore> store, Field field, std::optional<QString> value)
{
    // Each save waits for the one before it, so concurrent setKey calls write in call order and
    // each starts from the payload the previous one saved.
    const Turns::Turn turn = store->m_saves.next();
    co_await finishedOrCancelled(turn.earlier, CancelToken());
    if (!store)
        throw CancelledError();
    // Called without a cancel token; a failed keychain read throws here and nothing is written.
    co_await waitUntilLoaded(store);
    ProviderKeysPayload payload = store->m_cachedPayload.value_or(ProviderKeysPayload{});
    payload[indexOf(field)] = value;
    // Every field is trimmed again, so a value of only spaces clears its key just as nullopt does.
    for (std::optional<QString> &key : payload)
        key = text::trimmedNonEmpty(key);
    const bool anyKey = std::any_of(payload.cbegin(), payload.cend(), [](const auto &key) { return key.has_value(); });
    // With no key left the item is deleted rather than stored empty.
    const std::optional<QString> text = anyKey ? std::optional(encodePayload(payload)) : std::nullopt;
    const auto write = [text, service = store->keychainService, account = store->keychainAccount](const CancelFlag &) {
        return keychainWrite(text, service, account);
    };
    // The write runs off-thread and cannot be cancelled once started, so no partial save happens.
    const KeychainWriteResult written = co_await runOffThread(write, CancelToken());
    // On a failed write the cache keeps the old payload, so the menu never shows a key the
    // keychain lacks.
    if (written.failed)
        throw KeychainWriteError(written.reason);
    if (!store)
        throw CancelledError();
    store->persisted(payload);
}

std::optional<QString> APIKeysStore::openAIKey()
{
    return effectiveKey(Field::openAI);
}

std::optional<QString> APIKeysStore::anthropicKey()
{
    return effectiveKey(Field::anthropic);
}

std::optional<QString> APIKeysStore::geminiKey()
{
    return effectiveKey(Field::gemini);
}

std::optional<QString> APIKeysStore::llamaKey()
{
    return effectiveKey(Field::llama);
}

void APIKeysStore::updateMenuCache(const std::optional<QString> &key, const QString &providerID)
{
    // An empty or absent key removes the entry, so menuCachedValue gives nullopt rather than an
    // empty string.
    if (key && !key->isEmpty())
        m_menuCachedValues.insert(providerID, *key);
    else
        m_menuCachedValues.remove(providerID);
}

std::optional<QString> APIKeysStore::menuCachedValue(const QString &providerID) const
{
    const auto it = m_menuCachedValues.constFind(providerID);
    if (it == m_menuCachedValues.cend())
        return std::nullopt;
    return *it;
}

QString APIKeysStore::maskedKeyDescription(const QString &providerID) const
{
    if (!m_didHydratePayload)
        return m_lastReadFailed ? QStringLiteral("Unavailable") : QStringLiteral("Loading…");
    const std::optional<QString> key = menuCachedValue(providerID);
    if (!key || key->isEmpty())
        return QStringLiteral("Not set");
    // Five bullets and then the last six characters; a key of six or fewer characters is shown
    // whole after the bullets.
    return QString(5, QChar(0x2022)) + lastCharacters(*key, 6);
}

APIKeysStore::LoadedPayload APIKeysStore::loadPayloadFromKeychain(const QString &service, const QString &account)
{
    const KeychainReadResult read = keychainRead(service, account);
    if (read.failed)
        return {true, read.reason, std::nullopt};
    // No item in the keychain is a successful read with no payload, which apply turns into the
    // environment defaults.
    if (!read.value)
        return {};
    return {false, {}, decodePayload(*read.value)};
}

void APIKeysStore::persisted(const ProviderKeysPayload &payload)
{
    m_cachedPayload = payload;
    m_didHydratePayload = true;
    refreshMenuCache(payload);
}

void APIKeysStore::refreshMenuCache(const ProviderKeysPayload &payload)
{
    for (std::size_t i = 0; i < payload.size(); ++i)
        updateMenuCache(payload[i], providerIDs[i]);
}

std::optional<QString> APIKeysStore::effectiveKey(Field field)
{
    if (m_cachedPayload) {
        // A stored key wins; when the stored field is absent or blank, the environment default
        // answers, so clearing a key in the store does not hide OPENAI_API_KEY.
        if (std::optional<QString> stored = text::trimmedNonEmpty((*m_cachedPayload)[indexOf(field)]))
            return stored;
    }
    return text::trimmedNonEmpty(m_defaultKeys[indexOf(field)]);
}

} // namespace tallowick
