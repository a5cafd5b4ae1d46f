#pragma once

#include "capture/ClipItem.h"
#include "chat/ChatTurn.h"

#include <QString>

#include <optional>

namespace tallowick {

// The row number counted from 1, ". " and the title.
QString numberedTitle(qsizetype index, const QString &title);

// The last component of a path ("/a/b.txt" gives "b.txt"); trailing slashes do not count.
QString lastPathComponent(const QString &path);

// Context list preview: the header by clip kind ("Text:", "Image:", ...) and the text shown below
// it; rowTitle stands in for kinds without a text of their own.
QString contextPreviewHeader(ClipItem::ContentType type);
QString contextPreviewText(const ClipItem &clip, const QString &rowTitle);

// Chat history: "You: " or "Assistant: " and the turn's text with visible white space.
QString historyRowTitle(const ChatTurn &turn);
QString historyPreviewHeader(ChatTurn::Who who);
// A turn's identity across openings of the list: role, whole Unix seconds and text.
QString historyIdentityKey(const ChatTurn &turn);

// Quick-paste list: the row title and tooltip by clip kind. The tooltip is raw outside text;
// widgets escape it before showing it.
QString quickPasteRowTitle(const ClipItem &clip);
std::optional<QString> quickPasteRowToolTip(const ClipItem &clip);

} // namespace tallowick
