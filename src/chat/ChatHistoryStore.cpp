/*
 * Holds the chat history in memory and mirrors it into its file. The file is read once at
 * construction; each append or clear changes the list, queues a write of the whole file, then
 * posts the change notice.
 */
#include "chat/ChatHistoryStore.h"

#include "platform/DataFiles.h"
#include "platform/Json.h"
#include "platform/Logging.h"
#include "platform/NotificationCenter.h"

#include <QJsonArray>

namespace tallowick {

ChatHistoryStore::ChatHistoryStore(QObject *parent)
    : QObject(parent), m_file(std::make_shared<StoreFile>(defaultURL(), QStringLiteral("Chat history")))
{
    load();
}

QString ChatHistoryStore::defaultURL()
{
    return dataFolder() + QStringLiteral("/chat_history.json");
}

void ChatHistoryStore::load()
{
    if (std::optional<QList<ChatTurn>> turns = m_file->loadRecords(chatTurnFromJson))
        m_turns = std::move(*turns);
}

void ChatHistoryStore::append(const ChatTurn &turn)
{
    m_turns.append(turn);
    // Drops the oldest turns past the limit: at 101 turns, the first one goes.
    if (m_turns.size() > maxEntries)
        m_turns.remove(0, m_turns.size() - maxEntries);
    save();
    NotificationCenter::instance().post(didChangeNotification, this);
}

void ChatHistoryStore::clear()
{
    m_turns.clear();
    save();
    NotificationCenter::instance().post(didChangeNotification, this);
}

void ChatHistoryStore::save()
{
    // The write works on a copy of the turns as they were when queued; a failed write is only
    // logged.
    m_saves.post([turns = m_turns, file = m_file] {
        QJsonArray array;
        for (const ChatTurn &turn : turns)
            array.append(toJson(turn));
        const FileResult result = file->write(json::toBytes(array));
        if (!result)
            qCWarning(lcFiles).noquote() << "Chat history not saved:" << result.reason();
        return result;
    });
}

} // namespace tallowick
