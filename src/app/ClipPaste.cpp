#include "app/ClipPaste.h"

#include "capture/ClipFiles.h"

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

} // namespace tallowick
