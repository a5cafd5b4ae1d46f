// The text and PNG representations of a clip, read from its flavours.
#include "capture/ClipFiles.h"
#include "capture/ClipItem.h"
#include "capture/TextUtilities.h"
#include "platform/RichText.h"
#include "platform/RichTextBounds.h"
#include "platform/Text.h"

#include <QImage>

namespace tallowick {

namespace {

// Only the first flavour of a type counts; an unreadable one ends the search for that type.
std::optional<QByteArray> firstFlavorBytes(const QList<ClipFlavor> &flavors, const QString &uti)
{
    for (const ClipFlavor &flavor : flavors) {
        if (flavor.uti == uti)
            return readFlavorBytes(flavor);
    }
    return std::nullopt;
}

// Absent bytes stay absent without being decoded.
std::optional<QByteArray> convertedToPNG(const std::optional<QByteArray> &bytes)
{
    if (!bytes)
        return std::nullopt;
    return pngData(QImage::fromData(*bytes));
}

} // namespace

ClipItem::TextRepresentations ClipItem::textRepresentations() const
{
    // HTML wins first: the plain text is imported from the bounded HTML, and the HTML itself is
    // kept as the source, leaving rtf empty.
    if (auto html = htmlFlavorText())
        return {RichText::importedText(boundedForRichText(*html)), std::move(html), std::nullopt};
    if (const auto bytes = firstFlavorBytes(flavors, QStringLiteral("public.rtf"))) {
        if (auto imported = RichText::rtfToPlainText(*bytes)) {
            // RTF that imports is reported with its bytes decoded as UTF-8 as the source; bytes
            // that are not UTF-8 still mark an RTF source, with a fixed placeholder. RTF that
            // fails to import falls through to plain text.
            const QString source = text::decodeUtf8Strict(*bytes).value_or(QStringLiteral("<rtf-bytes>"));
            return {std::move(imported), std::nullopt, source};
        }
    }
    if (const auto bytes = firstFlavorBytes(flavors, QStringLiteral("public.utf8-plain-text"))) {
        if (auto plain = text::decodeUtf8Strict(*bytes))
            return {std::move(plain), std::nullopt, std::nullopt};
    }
    // Nothing decodable in any text flavour: the stored content, which may itself be absent.
    return {content, std::nullopt, std::nullopt};
}

std::optional<QString> ClipItem::htmlFlavorText() const
{
    const auto bytes = firstFlavorBytes(flavors, QStringLiteral("public.html"));
    return bytes ? text::decodeUtf8Strict(*bytes) : std::nullopt;
}

std::optional<QByteArray> ClipItem::imagePNGData() const
{
    // A PNG flavour is returned untouched, never decoded.
    if (auto png = firstFlavorBytes(flavors, QStringLiteral("public.png")))
        return png;
    // TIFF is tried before JPEG; a type whose conversion yields nothing moves on to the next.
    for (const QString &uti : {QStringLiteral("public.tiff"), QStringLiteral("public.jpeg")}) {
        if (auto png = convertedToPNG(firstFlavorBytes(flavors, uti)))
            return png;
    }
    // Last resort: the clip's own image bytes, wherever they are kept; unreadable ones give
    // nothing.
    return convertedToPNG(imageData ? imageData->read() : std::nullopt);
}

} // namespace tallowick
