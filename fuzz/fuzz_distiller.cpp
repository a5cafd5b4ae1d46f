// HTML clips and pages reduced for a request, in both output formats.
#include "FuzzSupport.h"

#include "capture/HTMLDistiller.h"
#include "platform/Text.h"

using namespace tallowick;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    // The first byte picks the character limit, so short cuts are tried as well as long ones.
    const int limit = data[0] * 8;
    const QString html = QString::fromUtf8(fuzz::bytes(data + 1, size - 1));
    const QString cutMark = QStringLiteral("\n…");
    for (DistillFormat format : {DistillFormat::miniHTML, DistillFormat::markdown}) {
        // A limited rendering is the whole rendering, or its first limit characters and the cut mark.
        const QString whole = HTMLDistiller::distill(html, format, limit, true);
        const QString text = HTMLDistiller::distill(html, format, limit, false);
        if (text != whole) {
            fuzz::require(text.endsWith(cutMark));
            const QString head = text.chopped(cutMark.size());
            fuzz::require(whole.startsWith(head) && text::characterCount(head) == limit);
        }
    }
    return 0;
}
