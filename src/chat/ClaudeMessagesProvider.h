#pragma once

#include "chat/ChatProvider.h"
#include "platform/HttpSession.h"

#include <QUrl>

namespace tallowick {

// Sends a conversation to the Anthropic Messages API. System and developer messages are folded
// into the "system" member; images go only as inline base64 of a few media types.
class ClaudeMessagesProvider : public ChatProvider {
public:
    class APIError : public ChatAPIError {
    public:
        static APIError badStatus(int status, const QString &body);
        static APIError decoding(const QString &excerpt);
        static APIError missingKey();

    private:
        using ChatAPIError::ChatAPIError;
    };

    static QUrl productionEndpoint() { return QUrl(QStringLiteral("https://api.anthropic.com/v1/messages")); }
    static constexpr const char *apiVersion = "2023-06-01";

    // The key is kept and sent as given; the endpoint is fixed outside tests.
    ClaudeMessagesProvider(QString key, HttpSession *session, QUrl endpoint = productionEndpoint());

    // The texts of the "text" parts, joined; DecodingError when the body is no Messages answer.
    static QString answerText(const QByteArray &body);

    QCoro::Task<ChatResult> send(QList<ChatMessage> messages, ChatOptions options, CancelToken cancel = {}) override;

private:
    QString m_key;
    HttpSession *m_session;
    QUrl m_url;
};

} // namespace tallowick
