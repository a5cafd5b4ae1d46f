/*
 * Looks up an item's data by type, scanning the representations in order, so the first exact match
 * wins.
 */
#include "platform/Pasteboard.h"

#include "platform/Logging.h"

namespace tallowick {

std::optional<QByteArray> PasteboardItem::data(const QString &type) const
{
    for (const PasteboardRepresentation &representation : representations) {
        if (representation.type == type)
            return representation.data;
    }
    return std::nullopt;
}

} // namespace tallowick
