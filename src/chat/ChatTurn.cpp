#include "chat/ChatTurn.h"

#include "platform/Json.h"

namespace tallowick {

QString whoName(ChatTurn::Who who)
{
    return who == ChatTurn::Who::user ? QStringLiteral("user") : QStringLiteral("assistant");
}

QJsonObject toJson(const ChatTurn &turn)
{
    return {{QStringLiteral("who"), whoName(turn.who)},
            {QStringLiteral("text"), turn.text},
            {QStringLiteral("at"), turn.at}};
}

ChatTurn chatTurnFromJson(const QJsonValue &value)
{
    const QJsonObject object = json::requireObject(value, QStringLiteral("turn"));
    const QString who = json::requireString(object, QStringLiteral("who"));
    ChatTurn turn;
    if (who == whoName(ChatTurn::Who::user))
        turn.who = ChatTurn::Who::user;
    else if (who == whoName(ChatTurn::Who::assistant))
        turn.who = ChatTurn::Who::assistant;
    else
        throw DecodingError(QStringLiteral("The data couldn't be read because \"who\" is not a known speaker."));
    turn.text = json::requireString(object, QStringLiteral("text"));
    turn.at = json::requireDouble(object, QStringLiteral("at"));
    return turn;
}

} // namespace tallowick
