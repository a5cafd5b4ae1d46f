#include "app/ClipPaste.h"

#include "capture/ClipFiles.h"
#include "capture/ClipboardStore.h"
#include "platform/Beeper.h"
#include "platform/Dates.h"

#include <QDateTime>

#include <algorithm>

namespace tallowick {

std::optional<ClipItem> clipWithId(const QList<ClipItem> &items, const QUuid &clipId)
{
    const auto found = std::find_if(items.begin(), items.end(), [&clipId](const ClipItem &clip) {
        return clip.id == clipId;
    });
    return found == items.end() ? std::nullopt : std::optional<ClipItem>(*found);
}

PasteboardItem pasteboardItemForClip(const ClipItem &clip)
{
    PasteboardItem item;
    for (const ClipFlavor &flavor : clip.flavors) {
        if (const auto bytes = readFlavorBytes(flavor))
            item.representations.append({flavor.uti, *bytes});
    }
    return item;
}

bool pasteClip(const ClipItem &clip, ClipboardStore &store, PasteCoordinator &paster, Beeper &beeper,
               std::optional<AppHandle> target, PasteCoordinator::KeyTiming timing)
{
    // Built before anything changes: a clip with nothing left to paste must not cost the user
    // the clipboard's contents, nor move in the history.
    PasteboardItem item = pasteboardItemForClip(clip);
    if (item.representations.isEmpty()) {
        beeper.beep();
        return false;
    }
    ClipItem used = clip;
    used.lastUsedAt = secondsSinceReferenceDate(QDateTime::currentDateTimeUtc());
    store.add(std::move(used));
    paster.paste(std::move(item), std::move(target), timing);
    return true;
}

} // namespace tallowick
