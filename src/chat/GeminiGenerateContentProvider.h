#pragma once

#include "chat/ChatProvider.h"
#include "platform/HttpSession.h"

#include <QUrl>

namespace tallowick {

// Sends a conversation to the Gemini API's generateContent method. System and developer
// messages become one leading user turn; images go only as inline data.
class GeminiGenerateContentProvider : public ChatProvider {
public:
    class APIError : public ChatAPIError {
    public:
        static APIError badStatus(int status, const QString &body);
        static APIError decoding(const QString &excerpt);
        static APIError invalidURL();
        static APIError missingKey();

    private:
        using ChatAPIError::ChatAPIError;
    };

    static QUrl productionBaseURL() { return QUrl(QStringLiteral("https://generativelanguage.googleapis.com/v1beta")); }

    // The key is kept and sent as given; the base URL is fixed outside tests.
    GeminiGenerateContentProvider(QString key, HttpSession *session, QUrl baseURL = productionBaseURL());

    // The texts of every candidate's parts, joined; DecodingError when the body is no answer.
    static QString answerText(const QByteArray &body);

    QCoro::Task<ChatResult> send(QList<ChatMessage> messages, ChatOptions options, CancelToken cancel = {}) override;

private:
    QString m_key;
    HttpSession *m_session;
    QUrl m_baseURL;
};

} // namespace tallowick
