#include "platform/Pasteboard.h"

namespace tallowick {

Q_LOGGING_CATEGORY(lcClipboard, "tallowick.clipboard")

std::optional<QByteArray> PasteboardItem::data(const QString &type) const
{
    for (const PasteboardRepresentation &representation : representations) {
        if (representation.type == type)
            return representation.data;
    }
    return std::nullopt;
}

} // namespace tallowick
