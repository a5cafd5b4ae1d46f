#include "chat/ChatHistoryStore.h"

#include "platform/DataFiles.h"
#include "platform/Errors.h"
#include "platform/Json.h"
#include "platform/NotificationCenter.h"

#include <QFile>
#include <QJsonArray>

namespace tallowick {

namespace {

const QString kDidChange = QStringLiteral("ChatHistoryStoreDidChange");

QList<ChatTurn> decodeTurns(const QByteArray &bytes)
{
    QList<ChatTurn> turns;
    for (const QJsonValue &value : json::parseArray(bytes))
        turns.append(chatTurnFromJson(value));
    return turns;
}

} // namespace

ChatHistoryStore::ChatHistoryStore(QObject *parent) : QObject(parent), m_file(defaultURL())
{
    load();
}

QString ChatHistoryStore::defaultURL()
{
    return dataFolder() + QStringLiteral("/chat_history.json");
}

void ChatHistoryStore::load()
{
    if (!QFile::exists(m_file.path()))
        return;
    QFile file(m_file.path());
    try {
        if (file.open(QIODevice::ReadOnly)) {
            m_turns = decodeTurns(file.readAll());
            return;
        }
    } catch (const DecodingError &) {
    }
    m_file.markUnreadable();
}

void ChatHistoryStore::append(const ChatTurn &turn)
{
    m_turns.append(turn);
    if (m_turns.size() > maxEntries)
        m_turns.remove(0, m_turns.size() - maxEntries);
    save();
    NotificationCenter::instance().post(kDidChange, this);
}

void ChatHistoryStore::clear()
{
    m_turns.clear();
    save();
    NotificationCenter::instance().post(kDidChange, this);
}

void ChatHistoryStore::save()
{
    QJsonArray array;
    for (const ChatTurn &turn : m_turns)
        array.append(toJson(turn));
    m_file.write(json::toBytes(array));
}

} // namespace tallowick
