#pragma once

#include "chat/ChatTurn.h"
#include "platform/DataFiles.h"
#include "platform/SaveQueue.h"

#include <QList>
#include <QObject>
#include <QString>

#include <memory>

namespace tallowick {

// The chat history: the newest turns, oldest first, kept in "chat_history.json" in the data
// folder and written whole after every change, on a thread of its own. Posts "ChatHistoryStoreDidChange" with itself as
// the sender after every append and clear.
class ChatHistoryStore : public QObject {
    Q_OBJECT
public:
    static constexpr int maxEntries = 100;
    static inline const QString didChangeNotification = QStringLiteral("ChatHistoryStoreDidChange");

    // Loads the history file, skipping each turn that cannot be decoded; a missing or
    // undecodable file starts an empty history.
    explicit ChatHistoryStore(QObject *parent = nullptr);

    // The history file's path; creates the data folder.
    static QString defaultURL();

    const QList<ChatTurn> &turns() const { return m_turns; }
    void append(const ChatTurn &turn);
    void clear();
    // Returns once every change so far is in the file.
    void flush() { m_saves.flush(); }

private:
    void load();
    void save();

    QList<ChatTurn> m_turns;
    // Written only by the saves, one at a time.
    std::shared_ptr<StoreFile> m_file;
    // Last: it writes what is still waiting before the rest of the store goes.
    SaveQueue m_saves;
};

} // namespace tallowick
