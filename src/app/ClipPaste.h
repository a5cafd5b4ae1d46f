#pragma once

#include "app/PasteCoordinator.h"
#include "platform/AppHandle.h"
#include "platform/Pasteboard.h"

#include <QList>
#include <QUuid>

#include <optional>

namespace tallowick {

class Beeper;
class ClipboardStore;
struct ClipItem;

// The clip with that identity in the history, nothing when it has left it.
std::optional<ClipItem> clipWithId(const QList<ClipItem> &items, const QUuid &clipId);

// Every stored flavour of the clip that can be read, in order. A flavour file is read only inside
// the clips folder; one that is gone or unreadable is left out.
PasteboardItem pasteboardItemForClip(const ClipItem &clip);

// Pastes a clip of the history into target: the item is built first, and when nothing of it can
// be read the beeper sounds and nothing changes (the history and the clipboard stay). Otherwise the
// clip goes back to the front of the history with a fresh last-use date and the coordinator pastes
// the item. Returns whether the paste was handed to the coordinator.
bool pasteClip(const ClipItem &clip, ClipboardStore &store, PasteCoordinator &paster, Beeper &beeper,
               std::optional<AppHandle> target, PasteCoordinator::KeyTiming timing);

} // namespace tallowick
