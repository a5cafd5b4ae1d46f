#include "app/ClipPaste.h"

#include "capture/ClipFiles.h"
#include "platform/PasteboardTypes.h"

#include <algorithm>

namespace tallowick {

namespace {

// Editors and terminals ask the clipboard for plain text alone; a type the clipboard offers them
// as such counts, whatever identifier it is stored under.
bool offersPlainText(const PasteboardItem &item)
{
    return std::any_of(item.representations.begin(), item.representations.end(),
                       [](const PasteboardRepresentation &representation) {
                           return mimeTypeForTypeIdentifier(representation.type) == QLatin1StringView("text/plain");
                       });
}

} // namespace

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
    // A text copied as HTML or RTF alone would paste nothing where only plain text is read.
    const bool hasText = clip.type == ClipItem::ContentType::text && clip.content && !clip.content->isEmpty();
    if (hasText && !offersPlainText(item))
        item.representations.append({uti::plainText, clip.content->toUtf8()});
    return item;
}

} // namespace tallowick
