#pragma once

#include "chat/ChatProvider.h"
#include "platform/HttpSession.h"

#include <QUrl>

namespace tallowick {

// Sends a conversation to the Llama API's chat-completions endpoint under a root URL.
class LlamaChatCompletionsProvider : public ChatProvider {
public:
    class APIError : public ChatAPIError {
    public:
        static APIError badStatus(int status, QString body);
        static APIError decoding(QString body);
        static APIError missingKey();

    private:
        using ChatAPIError::ChatAPIError;
    };

    static QUrl productionRoot() { return QUrl(QStringLiteral("https://api.llama.com/")); }

    // The session must outlive every request.
    LlamaChatCompletionsProvider(QString key, QUrl baseRoot, HttpSession *session);

    // completion_message with its role and content are required; the text may be absent.
    static QString answerText(const QByteArray &body);

    QCoro::Task<ChatResult> send(QList<ChatMessage> messages, ChatOptions options, CancelToken cancel = {}) override;

    const QUrl &baseRoot() const { return m_baseRoot; }
    // <root>/v1/chat/completions; a root with a path keeps it in front.
    QUrl endpoint() const;

private:
    const QString m_key;
    const QUrl m_baseRoot;
    HttpSession *const m_session;
    const QString m_apiVersion = QStringLiteral("v1");
};

} // namespace tallowick
