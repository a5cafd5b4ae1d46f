#pragma once

#include "chat/ChatModel.h"
#include "platform/CancelToken.h"
#include "platform/Errors.h"

#include <QCoroTask>

namespace tallowick {

// The one operation every vendor provider (and the client in front of them) offers: a
// conversation in, the answer out. Throws the provider's APIError, DecodingError,
// TransportError or CancelledError.
class ChatProvider {
public:
    virtual ~ChatProvider() = default;
    virtual QCoro::Task<ChatResult> send(QList<ChatMessage> messages, ChatOptions options, CancelToken cancel = {}) = 0;
};

// The errors the providers raise themselves; each provider derives its own APIError from it so
// that callers can tell the vendors apart.
class ChatAPIError : public UserFacingError {
public:
    enum class Kind { badStatus, missingKey, decoding, invalidURL };

    Kind kind() const { return m_kind; }
    // For badStatus: the HTTP status (-1 when the answer was not HTTP) and the body text shown.
    int status() const { return m_status; }
    const QString &body() const { return m_body; }

protected:
    ChatAPIError(Kind kind, QString text, int status = 0, QString body = {})
        : UserFacingError(std::move(text)), m_kind(kind), m_status(status), m_body(std::move(body))
    {
    }

private:
    Kind m_kind;
    int m_status;
    QString m_body;
};

} // namespace tallowick
