#pragma once

#include "chat/ChatProvider.h"
#include "chat/ChatVendor.h"
#include "platform/HttpSession.h"

#include <memory>

namespace tallowick {

// Binds a vendor to its provider and forwards every request to it unchanged. A changed vendor
// or key is served by a new client; a request in flight keeps its provider alive.
class ChatClient : public ChatProvider {
public:
    // The session must outlive the client and every request it started.
    ChatClient(const ChatVendor &vendor, HttpSession *session);

    QCoro::Task<ChatResult> send(QList<ChatMessage> messages, ChatOptions options, CancelToken cancel = {}) override;

    std::shared_ptr<const ChatProvider> provider() const { return m_provider; }

private:
    const std::shared_ptr<ChatProvider> m_provider;
};

} // namespace tallowick
