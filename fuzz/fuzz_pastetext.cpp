// A model's answer classified and turned into the pasted flavours.
#include "FuzzSupport.h"

#include "request/MarkdownDocument.h"
#include "request/RichTextPaste.h"

using namespace tallowick;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(fuzz::bytes(data, size));
    const PasteTextKind kind = classifyPasteText(text);
    // Checked both ways: the kind is markdown exactly when a parsed document comes with it.
    fuzz::require((kind.kind == PasteTextKind::Kind::markdown) == (kind.document != nullptr));
    if (kind.document) {
        // Both renderings run only to see whether they crash; their results are dropped.
        kind.document->commonMark();
        kind.document->html();
    }
    pasteItemForText(text);
    return 0;
}
