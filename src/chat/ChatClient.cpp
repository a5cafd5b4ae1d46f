/*
 * Builds a vendor's provider once, when the client is made, and hands each send to it.
 * ProviderMaker is visited over the ChatVendor variant to pick the provider type and pass it the
 * key or base URL along with the session. Each send then goes through forward, whose coroutine
 * frame holds its own share of the provider until the request ends.
 */
#include "chat/ChatClient.h"

#include "chat/ClaudeMessagesProvider.h"
#include "chat/GeminiGenerateContentProvider.h"
#include "chat/LlamaChatCompletionsProvider.h"
#include "chat/LocalProxyProvider.h"
#include "chat/OpenAIResponsesProvider.h"

namespace tallowick {

namespace {

struct ProviderMaker {
    HttpSession *session;

    std::shared_ptr<ChatProvider> operator()(const ChatVendor::OpenAI &vendor) const
    {
        return std::make_shared<OpenAIResponsesProvider>(vendor.apiKey, session);
    }
    std::shared_ptr<ChatProvider> operator()(const ChatVendor::Gemini &vendor) const
    {
        return std::make_shared<GeminiGenerateContentProvider>(vendor.apiKey, session);
    }
    std::shared_ptr<ChatProvider> operator()(const ChatVendor::Claude &vendor) const
    {
        return std::make_shared<ClaudeMessagesProvider>(vendor.apiKey, session);
    }
    std::shared_ptr<ChatProvider> operator()(const ChatVendor::Llama &vendor) const
    {
        // A Llama vendor with no base URL gets the provider's production root.
        return std::make_shared<LlamaChatCompletionsProvider>(
            vendor.apiKey, vendor.baseURL.value_or(LlamaChatCompletionsProvider::productionRoot()), session);
    }
    std::shared_ptr<ChatProvider> operator()(const ChatVendor::Local &vendor) const
    {
        return std::make_shared<LocalProxyProvider>(vendor.baseURL, session);
    }
};

// Owns a share of the provider for as long as the request runs, so that replacing the client
// does not pull the provider out from under it.
QCoro::Task<ChatResult> forward(std::shared_ptr<ChatProvider> provider, QList<ChatMessage> messages,
                                ChatOptions options, CancelToken cancel)
{
    co_return co_await provider->send(std::move(messages), std::move(options), std::move(cancel));
}

} // namespace

ChatClient::ChatClient(const ChatVendor &vendor, HttpSession *session)
    : m_provider(std::visit(ProviderMaker{session}, vendor.value))
{
}

QCoro::Task<ChatResult> ChatClient::send(QList<ChatMessage> messages, ChatOptions options, CancelToken cancel)
{
    // send is not a coroutine itself, so the share of m_provider is copied into forward's frame
    // right now, and nothing of this client is read after the request suspends.
    return forward(m_provider, std::move(messages), std::move(options), std::move(cancel));
}

} // namespace tallowick
