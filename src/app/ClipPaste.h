#pragma once

#include "capture/ClipItem.h"
#include "platform/Pasteboard.h"

#include <QList>
#include <QUuid>

#include <optional>

namespace tallowick {

// The clip with that identity in the history, nothing when it has left it.
std::optional<ClipItem> clipWithId(const QList<ClipItem> &items, const QUuid &clipId);

// Every stored flavour of the clip that can be read, in order. A flavour file is read only inside
// the clips folder; one that is gone or unreadable is left out. A text clip none of whose read
// flavours is plain text (one copied as HTML or RTF alone) offers its text as plain text too,
// after them.
PasteboardItem pasteboardItemForClip(const ClipItem &clip);

} // namespace tallowick
