/*
 * Posts a conversation in the Responses format to a fixed endpoint with the stored key as a bearer
 * token, and turns a non-success status into an APIError that carries the status and the body.
 */
#include "chat/OpenAIResponsesProvider.h"

#include "chat/ProviderSupport.h"
#include "chat/ResponsesFormat.h"

namespace tallowick {

OpenAIResponsesProvider::APIError OpenAIResponsesProvider::APIError::badStatus(int status, QString body)
{
    // The body is both part of the message and kept raw; a body that is not valid UTF-8 arrives
    // here as an empty string.
    const QString text = QStringLiteral("OpenAI HTTP ") + QString::number(status) + QStringLiteral(": ") + body;
    return APIError(Kind::badStatus, text, status, std::move(body));
}

OpenAIResponsesProvider::APIError OpenAIResponsesProvider::APIError::missingKey()
{
    return APIError(Kind::missingKey, QStringLiteral("OpenAI API key is missing."));
}

OpenAIResponsesProvider::OpenAIResponsesProvider(QString key, HttpSession *session, QUrl endpoint)
    : m_key(std::move(key)), m_session(session), m_url(std::move(endpoint))
{
}

QCoro::Task<ChatResult> OpenAIResponsesProvider::send(QList<ChatMessage> messages, ChatOptions options,
                                                      CancelToken cancel)
{
    // Checked before any request, so a blank key never reaches the network; a key with surrounding
    // spaces passes and is sent untrimmed.
    if (provider::keyIsMissing(m_key))
        throw APIError::missingKey();
    const HttpHeaders headers{{"Authorization", "Bearer " + m_key.toUtf8()}};
    const HttpResponse response = co_await provider::postJson(
        m_session, m_url, headers, responses::requestBody(messages, options), std::move(cancel));
    if (!response.isSuccess())
        throw APIError::badStatus(response.status, provider::bodyTextOrEmpty(response.body));
    // The raw body is returned beside the extracted text; answerText throws DecodingError when the
    // body is not a Responses answer.
    co_return ChatResult{responses::answerText(response.body), response.body};
}

} // namespace tallowick
