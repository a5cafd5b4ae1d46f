// RTF from the clipboard.
#include "FuzzSupport.h"

#include "platform/RichText.h"

using namespace tallowick;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Only crashes and sanitizer reports count here; the plain text is discarded.
    RichText::rtfToPlainText(fuzz::bytes(data, size));
    return 0;
}
