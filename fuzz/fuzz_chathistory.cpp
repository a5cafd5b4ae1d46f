// chat_history.json: the stored chat history.
#include "FuzzSupport.h"

#include "chat/ChatTurn.h"
#include "platform/Errors.h"
#include "platform/Json.h"

#include <QJsonArray>

using namespace tallowick;

static QByteArray encoded(const QList<ChatTurn> &turns)
{
    QJsonArray array;
    for (const ChatTurn &turn : turns)
        array.append(toJson(turn));
    return json::toBytes(array);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QList<ChatTurn> turns;
    try {
        turns = decodeChatTurns(fuzz::bytes(data, size));
    } catch (const DecodingError &) {
        return 0;
    }
    // Whatever loads is saved again and must load back to the same file.
    const QByteArray saved = encoded(turns);
    fuzz::require(encoded(decodeChatTurns(saved)) == saved);
    return 0;
}
