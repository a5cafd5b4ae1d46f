#pragma once

#include "capture/ClipItem.h"
#include "chat/ChatTurn.h"

#include <QList>
#include <QString>

#include <initializer_list>

// The "large" history beside each benchmark's small one: among the 100 clips five texts of 5 MB
// and one of 20 MB (the newest, so that the panel's chip shows it), and 100 chat turns of 100 KB.
// The long texts are among the newest nine clips: the quick-paste list shows them, and a store
// filled oldest first writes its file with them only a few times.
namespace tallowick::bench {

constexpr qsizetype kMB = 1024 * 1024;

// Sentences with white space of every kind; one long line when lines is false.
inline QString longText(qsizetype length, bool lines)
{
    const QString sentence = lines ? QStringLiteral("The quick brown fox\tjumps over the lazy dog.\r\n")
                                   : QStringLiteral("The quick brown fox\tjumps over the lazy dog. ");
    return sentence.repeated(length / sentence.size() + 1).left(length);
}

// The given history with six of its text clips made long.
inline QList<ClipItem> withLongTexts(QList<ClipItem> history)
{
    const std::initializer_list<std::pair<int, qsizetype>> longOnes = {
        {0, 20 * kMB}, {1, 5 * kMB}, {3, 5 * kMB}, {4, 5 * kMB}, {6, 5 * kMB}, {8, 5 * kMB}};
    for (const auto &[index, length] : longOnes) {
        history[index].type = ClipItem::ContentType::text;
        history[index].content = longText(length, index % 2 == 0);
    }
    return history;
}

inline QList<ChatTurn> longTurns()
{
    QList<ChatTurn> turns;
    for (int i = 0; i < 100; ++i)
        turns.append({i % 2 ? ChatTurn::Who::assistant : ChatTurn::Who::user, longText(100 * 1024, i % 4 < 2), 1000.0 + i});
    return turns;
}

} // namespace tallowick::bench
