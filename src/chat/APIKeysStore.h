#pragma once

#include "platform/CancelToken.h"
#include "platform/OffThread.h"

#include <QFuture>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <array>
#include <optional>

namespace tallowick {

// The user's API keys for the four direct vendors, kept as one JSON item in the secret store, with
// keys given in the environment as defaults. One shared instance, used on the main thread only;
// the secret store itself is read and written on worker threads, so a store that does not answer
// holds up only what needs a key.
class APIKeysStore : public QObject {
    Q_OBJECT
public:
    enum class Field { openAI, anthropic, gemini, llama };

    // Posted by whoever saved a key (the status menu), never by the store itself.
    static inline const QString didChange = QStringLiteral("APIKeysStore.didChange");

    static APIKeysStore &shared();

    // Reads the environment defaults; does not touch the secret store.
    APIKeysStore();

    const QString keychainService;
    const QString keychainAccount;

    // Starts reading the stored keys on a worker thread, unless they are loaded or being read;
    // loadFinished() tells when the read ended. When the store could not be read, nothing is loaded
    // and the next load tries again; until a read succeeds no key can be saved, so keys that could
    // not be read are never replaced.
    void startLoading();
    bool isLoaded() const { return m_didHydratePayload; }
    // Resumes once the stored keys are loaded, starting a read when none runs. Throws KeychainError
    // when the store could not be read, CancelledError when cancel fires first.
    static QCoro::Task<> waitUntilLoaded(QPointer<APIKeysStore> store, CancelToken cancel = {});

    // Stores one key, trimmed; nothing or a blank value clears it. The store is written on a worker
    // thread. Saves take turns in the order they were asked for, each over the keys that the ones
    // before it left, so none is lost while the store is slow to answer. Throws KeychainError when
    // the stored keys could not be read, KeychainWriteError when they could not be written; the
    // keychain functions have logged the failure.
    static QCoro::Task<> setKey(QPointer<APIKeysStore> store, Field field, std::optional<QString> value);

    // The key to use for each vendor: the stored key, else the environment default. Until the
    // stored keys are loaded they are not known, and only the default is given.
    std::optional<QString> openAIKey();
    std::optional<QString> anthropicKey();
    std::optional<QString> geminiKey();
    std::optional<QString> llamaKey();

    // Provider identifiers: "openai", "anthropic", "gemini", "llama".
    void updateMenuCache(const std::optional<QString> &key, const QString &providerID);
    std::optional<QString> menuCachedValue(const QString &providerID) const;
    // "Not set", or five bullets followed by the last six characters of the key; "Loading…" while
    // the stored keys are read, "Unavailable" when the last read failed.
    QString maskedKeyDescription(const QString &providerID) const;

Q_SIGNALS:
    // A read of the store ended, whether or not it loaded the keys.
    void loadFinished();

private:
    // One optional key per Field, in the order of Field.
    using ProviderKeysPayload = std::array<std::optional<QString>, 4>;
    struct LoadedPayload {
        bool readFailed = false;
        QString reason; // why the read failed
        std::optional<ProviderKeysPayload> payload; // nothing: no item, or not a payload
    };

    static std::optional<ProviderKeysPayload> decodePayload(const QString &text);
    static QString encodePayload(const ProviderKeysPayload &payload);

    // Blocks until the store answers: worker threads only.
    static LoadedPayload loadPayloadFromKeychain(const QString &service, const QString &account);
    // Takes in the result of the read that just ended, once; the first to see it applies it.
    void finishLoading();
    void apply(const LoadedPayload &loaded);
    void persisted(const ProviderKeysPayload &payload);
    void refreshMenuCache(const ProviderKeysPayload &payload);
    std::optional<QString> effectiveKey(Field field);

    std::optional<ProviderKeysPayload> m_cachedPayload;
    bool m_didHydratePayload = false;
    QFuture<LoadedPayload> m_loading; // the read running or last ended
    bool m_loadingTakenIn = true;     // whether finishLoading() has seen m_loading's result
    bool m_lastReadFailed = false;    // and no read runs since
    Turns m_saves;                    // saves run one at a time, in the order asked for
    QHash<QString, QString> m_menuCachedValues;
    std::array<QString, 4> m_defaultKeys; // in the order of Field
};

} // namespace tallowick
