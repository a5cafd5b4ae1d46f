// The JSON form of message parts.
#include "FuzzSupport.h"

#include "chat/ChatModel.h"
#include "platform/Errors.h"

#include <QJsonDocument>

using namespace tallowick;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Input that is not a JSON object becomes an empty object here, so the decoder also sees empty
    // and malformed input.
    const QJsonValue value = QJsonDocument::fromJson(fuzz::bytes(data, size)).object();
    try {
        const ChatPart part = chatPartFromJson(value);
        // A decoded part must come back unchanged after encoding and decoding.
        fuzz::require(chatPartFromJson(toJson(part)) == part);
    } catch (const DecodingError &) {
    }
    return 0;
}
