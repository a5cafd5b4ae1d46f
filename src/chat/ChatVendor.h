#pragma once

#include <QString>
#include <QUrl>

#include <optional>
#include <variant>

namespace tallowick {

// The vendor of a request with what its provider needs.
struct ChatVendor {
    struct OpenAI {
        QString apiKey;
    };
    struct Gemini {
        QString apiKey;
    };
    struct Claude {
        QString apiKey;
    };
    struct Llama {
        QString apiKey;
        // Absent: the Llama API host's root.
        std::optional<QUrl> baseURL;
    };
    // The hosted service.
    struct Local {
        QUrl baseURL;
    };

    std::variant<OpenAI, Gemini, Claude, Llama, Local> value;

    static ChatVendor openai(QString apiKey) { return {OpenAI{std::move(apiKey)}}; }
    static ChatVendor gemini(QString apiKey) { return {Gemini{std::move(apiKey)}}; }
    static ChatVendor claude(QString apiKey) { return {Claude{std::move(apiKey)}}; }
    static ChatVendor llama(QString apiKey, std::optional<QUrl> baseURL = std::nullopt)
    {
        return {Llama{std::move(apiKey), std::move(baseURL)}};
    }
    static ChatVendor local(QUrl baseURL) { return {Local{std::move(baseURL)}}; }
};

} // namespace tallowick
