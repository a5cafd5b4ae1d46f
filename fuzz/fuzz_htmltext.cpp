// HTML from the clipboard or a page, turned into plain text and RTF.
#include "FuzzSupport.h"

#include "capture/WebPageDownload.h"
#include "platform/RichText.h"

using namespace tallowick;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    RichText::htmlDocumentText(fuzz::bytes(data, size));
    const QString html = fuzz::utf16(data, size);
    htmlToPlainText(html);
    if (const auto importable = RichText::importableHtml(html))
        RichText::importedRtfAndText(*importable);
    return 0;
}
