#pragma once

#include "chat/ChatProvider.h"
#include "platform/HttpSession.h"

#include <QUrl>

namespace tallowick {

// Sends a conversation to the OpenAI Responses API.
class OpenAIResponsesProvider : public ChatProvider {
public:
    class APIError : public ChatAPIError {
    public:
        static APIError badStatus(int status, QString body);
        static APIError missingKey();

    private:
        using ChatAPIError::ChatAPIError;
    };

    static QUrl productionEndpoint() { return QUrl(QStringLiteral("https://api.openai.com/v1/responses")); }

    // The session must outlive every request. The endpoint is fixed; tests point it elsewhere.
    OpenAIResponsesProvider(QString key, HttpSession *session, QUrl endpoint = productionEndpoint());

    QCoro::Task<ChatResult> send(QList<ChatMessage> messages, ChatOptions options, CancelToken cancel = {}) override;

    const QUrl &url() const { return m_url; }

private:
    const QString m_key;
    HttpSession *const m_session;
    const QUrl m_url;
};

} // namespace tallowick
