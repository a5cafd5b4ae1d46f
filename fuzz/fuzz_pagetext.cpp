// A downloaded page body reduced to its readable lines.
#include "FuzzSupport.h"

#include "capture/WebPageDownload.h"
#include "platform/Text.h"

#include <QCoroTask>

using namespace tallowick;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    constexpr qint64 limit = 2000;
    if (const auto text = QCoro::waitFor(readablePageText(fuzz::bytes(data, size), limit)))
        fuzz::require(!text->isEmpty() && text::characterCount(*text) <= limit);
    return 0;
}
