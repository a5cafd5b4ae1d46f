// Answers of the model vendors and of the account service.
#include "FuzzSupport.h"

#include "chat/ClaudeMessagesProvider.h"
#include "chat/GeminiGenerateContentProvider.h"
#include "chat/LlamaChatCompletionsProvider.h"
#include "chat/LocalAuthStore.h"
#include "chat/ProviderSupport.h"
#include "chat/ResponsesFormat.h"

using namespace tallowick;

// Every call below only has to return or throw an expected error; a crash, a sanitizer report or
// any other exception ends the run.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray body = fuzz::bytes(data, size);
    // Each answer parser gets the same body, and each has its own try, so a DecodingError from one
    // does not stop the others from running.
    for (auto answerText : {&ClaudeMessagesProvider::answerText, &GeminiGenerateContentProvider::answerText,
                            &LlamaChatCompletionsProvider::answerText, &responses::answerText}) {
        try {
            answerText(body);
        } catch (const DecodingError &) {
        }
    }
    provider::errorEnvelopeMessage(body);
    provider::bodyTextOrMarker(body);
    provider::bodyExcerpt(body);

    // The error message is built only when the body decodes as an error envelope.
    if (const auto envelope = LocalAuthStore::ErrorEnvelope::decode(body))
        LocalAuthStore::errorMessage(*envelope);
    LocalAuthStore::httpErrorText(400, body);
    LocalAuthStore::plainHttpErrorText(500, body);
    // A body that is not a token pair may end in UserFacingError, which is caught.
    try {
        LocalAuthStore::decodeTokenPair(body);
    } catch (const UserFacingError &) {
    }
    return 0;
}
