#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

namespace tallowick {

// One entry of the chat history.
struct ChatTurn {
    enum class Who { user, assistant };

    Who who = Who::user;
    QString text;
    double at = 0; // seconds since 2001-01-01 00:00:00 UTC, with fraction
};

QString whoName(ChatTurn::Who who);
// A turn's identity across openings of the history list: role, whole Unix seconds and text.
QString historyIdentityKey(const ChatTurn &turn);

// {"who": "user" | "assistant", "text": ..., "at": seconds}
QJsonObject toJson(const ChatTurn &turn);
// Strict: all three members are required with their types; throws DecodingError otherwise.
ChatTurn chatTurnFromJson(const QJsonValue &value);

} // namespace tallowick
