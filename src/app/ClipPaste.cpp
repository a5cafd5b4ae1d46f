#include "app/ClipPaste.h"

#include "capture/ClipFiles.h"
#include "capture/ClipboardStore.h"
#include "platform/Beeper.h"
#include "platform/Dates.h"

#include <QDateTime>

namespace tallowick {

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
