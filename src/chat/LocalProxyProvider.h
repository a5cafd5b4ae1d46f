#pragma once

#include "chat/ChatProvider.h"
#include "platform/HttpSession.h"

#include <QUrl>

namespace tallowick {

// Sends a conversation in the Responses format to the hosted service, as the signed-in user: the
// account adds the bearer token and renews it once when it has expired.
class LocalProxyProvider : public ChatProvider {
public:
    class APIError : public ChatAPIError {
    public:
        static APIError badStatus(int status, QString body);
        static APIError decoding(const QString &reason);

    private:
        using ChatAPIError::ChatAPIError;
    };

    // base: used only when the configured address cannot be read. The session must outlive every
    // request.
    LocalProxyProvider(QUrl base, HttpSession *session);

    QCoro::Task<ChatResult> send(QList<ChatMessage> messages, ChatOptions options, CancelToken cancel = {}) override;

    const QUrl &base() const { return m_base; }
    // <configured base>/v1/responses, read anew for every request.
    QUrl endpoint() const;

private:
    const QUrl m_base;
    HttpSession *const m_session;
};

} // namespace tallowick
