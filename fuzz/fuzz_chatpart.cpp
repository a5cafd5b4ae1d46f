// The JSON form of messages, parts and results.
#include "FuzzSupport.h"

#include "chat/ChatModel.h"
#include "platform/Errors.h"

#include <QJsonDocument>

using namespace tallowick;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QJsonValue value = QJsonDocument::fromJson(fuzz::bytes(data, size)).object();
    try {
        const ChatMessage message = chatMessageFromJson(value);
        fuzz::require(chatMessageFromJson(toJson(message)) == message);
    } catch (const DecodingError &) {
    }
    try {
        const ChatPart part = chatPartFromJson(value);
        fuzz::require(chatPartFromJson(toJson(part)) == part);
    } catch (const DecodingError &) {
    }
    try {
        const ChatResult result = chatResultFromJson(value);
        const ChatResult again = chatResultFromJson(toJson(result));
        fuzz::require(again.text == result.text && again.vendorPayload == result.vendorPayload);
    } catch (const DecodingError &) {
    }
    return 0;
}
