// items.json: the stored clipboard history.
#include "FuzzSupport.h"

#include "capture/ClipItem.h"
#include "platform/Errors.h"

using namespace tallowick;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QList<ClipItem> items;
    try {
        items = decodeClipItems(fuzz::bytes(data, size));
    } catch (const DecodingError &) {
        return 0;
    }
    // Whatever loads is saved again and must load back to the same file.
    const QByteArray saved = encodeClipItems(items);
    fuzz::require(encodeClipItems(decodeClipItems(saved)) == saved);
    return 0;
}
