// The text helpers every clip and answer goes through.
#include "FuzzSupport.h"

#include "capture/TextUtilities.h"
#include "platform/Text.h"

using namespace tallowick;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = fuzz::bytes(data, size);
    const QString repaired = decodeUTF8Repairing(bytes);
    fuzz::require(QStringView(repaired).isValidUtf16());
    if (const auto strict = text::decodeUtf8Strict(bytes))
        fuzz::require(*strict == repaired);

    const QString text = fuzz::utf16(data, size);
    const qsizetype count = text::characterCount(text);
    const qsizetype n = size > 0 ? data[0] % 64 : 0;
    const QString prefix = text::prefixCharacters(text, n);
    // Qt tailors grapheme boundaries to the script run around them, so the prefix counted on its
    // own may count differently; it is still a prefix, and the whole text once n reaches the count.
    fuzz::require(text.startsWith(prefix) && (n < count || prefix == text));
    if (n >= 2)
        fuzz::require(text::characterCount(truncatedWithEllipsis(text, n)) <= n);
    text::trimmed(text);
    text::canonicallyEqual(text, repaired);
    trimmedToTokenBudget(text, n, size % 2 == 0, QStringLiteral("…"));
    estimatedTokenCount(text, true);
    return 0;
}
