/*
 * Gives history turns their JSON form, their strict decoding and the key by which a turn is
 * recognised. The speaker spellings come from whoName in both directions.
 */
#include "chat/ChatTurn.h"

#include "platform/Json.h"

#include <cmath>

namespace tallowick {

namespace {
constexpr double kUnixSecondsAtReferenceDate = 978307200.0;
} // namespace

QString whoName(ChatTurn::Who who)
{
    // Any value other than user is written as "assistant".
    return who == ChatTurn::Who::user ? QStringLiteral("user") : QStringLiteral("assistant");
}

QString historyIdentityKey(const ChatTurn &turn)
{
    // Moves at onto the Unix epoch and cuts off the fraction: at = 0.7 gives 978307200, so the key
    // reads "user|978307200|<text>".
    const auto unixSeconds = qint64(std::trunc(turn.at + kUnixSecondsAtReferenceDate));
    return whoName(turn.who) + u'|' + QString::number(unixSeconds) + u'|' + turn.text;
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
    // Any other speaker text fails the turn, which the history loader then skips.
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
