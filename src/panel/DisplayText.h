#pragma once

#include "capture/ClipItem.h"
#include "chat/ChatTurn.h"

#include "platform/Text.h"

#include <QString>

#include <optional>

namespace tallowick {

// Every text that the panel and the tray menu make from outside text to show it: visible white
// space, cuts, titles, previews and tooltips. Each title is made from a bounded start of the text
// (text::shownPrefix), so a clip of many megabytes costs no more to show than a short one.

// A list row shows one line cut at its end: this many UTF-16 units fill any row.
inline constexpr qsizetype maxRowLength = 500;

// One-line titles show white space visibly, in this order: carriage return "↩︎", line feed "⏎",
// tab "⇥", space "·".
QString visibleWhiteSpace(const QString &text);

// A tooltip that shows outside text literally: Qt guesses rich text in tooltips, so the text is
// escaped and its line breaks become <br>.
QString plainToolTip(const QString &text);

// The row number counted from 1, ". " and the title.
QString numberedTitle(qsizetype index, const QString &title);

// The last component of a path ("/a/b.txt" gives "b.txt"); trailing slashes do not count.
QString lastPathComponent(const QString &path);

// A prompt of 81 or more user-perceived characters shows its first 39, "…" and its last 39;
// a shorter one shows whole.
QString savedPromptTitle(const QString &prompt);

// A context chip: by kind the content with visible white space (cut to 60 characters),
// "Image (n KB)", the file name, or "Item".
QString chipTitle(const ClipItem &clip);
// "3. Image (12 KB)": the row title of the context list.
QString contextRowTitle(const ClipItem &clip, int index);

// Context list preview: the header by clip kind ("Text:", "Image:", ...) and the text shown below
// it; rowTitle stands in for kinds without a text of their own.
QString contextPreviewHeader(ClipItem::ContentType type);
QString contextPreviewText(const ClipItem &clip, const QString &rowTitle);

// Chat history: "You: " or "Assistant: " and the turn's text with visible white space, up to a
// row's length.
QString historyRowTitle(const ChatTurn &turn);
QString historyPreviewHeader(ChatTurn::Who who);

// Quick-paste list: the row title (up to maxLength; the search reads the whole title) and tooltip
// by clip kind. The tooltip is raw outside text; widgets escape it before showing it.
QString quickPasteRowTitle(const ClipItem &clip, qsizetype maxLength = maxRowLength);
std::optional<QString> quickPasteRowToolTip(const ClipItem &clip);

// "1. a·b⇥c↩︎⏎d": the position in its group plus one, then by kind the content with its white
// space made visible (cut to 48 characters), "Image (n KB)", the file name, or "Item".
QString clipMenuTitle(const ClipItem &clip, int position);

// "from <app> • created <date> • used <date> • <text>", the parts that apply, as plain text; dates
// in the locale's short date-and-time form, the text of a text clip cut to 200 characters.
QString clipMenuToolTip(const ClipItem &clip);

} // namespace tallowick
