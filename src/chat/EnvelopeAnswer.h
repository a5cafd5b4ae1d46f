#pragma once

#include "chat/ChatModel.h"
#include "chat/ProviderSupport.h"
#include "platform/Errors.h"

namespace tallowick {

// Reads the answer of a vendor that wraps its failures in an error envelope (Claude, Gemini).
// An error status throws APIError::badStatus with the envelope's message, or the whole body
// when there is none; a 2xx body that answerText cannot decode throws APIError::decoding with
// the body's excerpt.
template <typename APIError>
ChatResult readEnvelopeAnswer(const HttpResponse &response, QString (*answerText)(const QByteArray &body))
{
    if (!response.isSuccess()) {
        const auto message = provider::errorEnvelopeMessage(response.body);
        throw APIError::badStatus(response.status, message.value_or(provider::bodyTextOrMarker(response.body)));
    }
    try {
        return {answerText(response.body), response.body};
    } catch (const DecodingError &) {
        throw APIError::decoding(provider::bodyExcerpt(response.body));
    }
}

} // namespace tallowick
