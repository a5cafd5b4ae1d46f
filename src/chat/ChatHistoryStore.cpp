#include "chat/ChatHistoryStore.h"

#include "platform/DataFiles.h"
#include "platform/Errors.h"
#include "platform/Json.h"
#include "platform/NotificationCenter.h"

#include <QFileInfo>
#include <QJsonArray>

namespace tallowick {

namespace {

const QString kDidChange = QStringLiteral("ChatHistoryStoreDidChange");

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
    if (!QFileInfo::exists(m_file.path()))
        return;
    QByteArray bytes;
    FileResult read = readWholeFile(m_file.path(), bytes);
    if (read) {
        try {
            m_turns = decodeChatTurns(bytes);
            return;
        } catch (const DecodingError &error) {
            read = FileResult::failure(QStringLiteral("cannot decode %1: %2").arg(m_file.path(), error.text()));
        }
    }
    qCWarning(lcFiles).noquote() << "Chat history not loaded:" << read.reason();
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
    if (const FileResult result = m_file.write(json::toBytes(array)); !result)
        qCWarning(lcFiles).noquote() << "Chat history not saved:" << result.reason();
}

} // namespace tallowick
