#pragma once

#include <QHash>
#include <QString>

#include <array>
#include <optional>

namespace tallowick {

// The user's API keys for the four direct vendors, kept as one JSON item in the secret store, with
// keys given in the environment as defaults. One shared instance, used on the main thread only.
class APIKeysStore {
public:
    enum class Field { openAI, anthropic, gemini, llama };

    // Posted by whoever saved a key (the status menu), never by the store itself.
    static inline const QString didChange = QStringLiteral("APIKeysStore.didChange");

    static APIKeysStore &shared();

    // Reads the environment defaults; does not touch the secret store.
    APIKeysStore();

    const QString keychainService;
    const QString keychainAccount;

    // Loads the stored keys once per process. When the store could not be read, nothing is loaded
    // and the next call tries again; until a read succeeds no key can be saved, so keys that could
    // not be read are never replaced.
    void hydratePayloadIfNeeded();

    // Stores one key, trimmed; nothing or a blank value clears it. True when stored.
    bool setKey(Field field, const std::optional<QString> &value);

    // The key to use for each vendor: the stored key, else the environment default.
    std::optional<QString> openAIKey();
    std::optional<QString> anthropicKey();
    std::optional<QString> geminiKey();
    std::optional<QString> llamaKey();

    // Provider identifiers: "openai", "anthropic", "gemini", "llama".
    void updateMenuCache(const std::optional<QString> &key, const QString &providerID);
    std::optional<QString> menuCachedValue(const QString &providerID) const;
    // "Not set", or five bullets followed by the last six characters of the key.
    QString maskedKeyDescription(const QString &providerID) const;

private:
    // One optional key per Field, in the order of Field.
    using ProviderKeysPayload = std::array<std::optional<QString>, 4>;
    struct LoadedPayload {
        bool readFailed = false;
        std::optional<ProviderKeysPayload> payload; // nothing: no item, or not a payload
    };

    static std::optional<ProviderKeysPayload> decodePayload(const QString &text);
    static QString encodePayload(const ProviderKeysPayload &payload);

    LoadedPayload loadPayloadFromKeychain() const;
    bool persist(ProviderKeysPayload payload);
    void refreshMenuCache(const ProviderKeysPayload &payload);
    std::optional<QString> effectiveKey(Field field);

    std::optional<ProviderKeysPayload> m_cachedPayload;
    bool m_didHydratePayload = false;
    QHash<QString, QString> m_menuCachedValues;
    std::array<QString, 4> m_defaultKeys; // in the order of Field
};

} // namespace tallowick
