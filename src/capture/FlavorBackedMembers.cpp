/*
 * Moves a clip's large members between memory and the clips folder. Before a save,
 * withoutBackedMembers drops the image bytes and content that flavour files or contentFile hold,
 * and at load withBackedMembers reads them back. When a clip is prepared, linkedToFlavorFiles ties
 * members that equal their files, and withLongTextInFile gives a long text its own file.
 * imageBackingFlavor and textBackingFlavor pick the flavour that may hold a member; the save and
 * load paths both ask them, so a member left out comes back only while they agree.
 */
#include "capture/FlavorBackedMembers.h"

#include "capture/ClipFiles.h"
#include "platform/DataFiles.h"
#include "platform/PasteboardTypes.h"
#include "platform/Text.h"

#include <QFile>

namespace tallowick {

namespace {

using Type = ClipItem::ContentType;

const ClipFlavor *firstFlavor(const ClipItem &clip, QLatin1StringView uti)
{
    for (const ClipFlavor &flavor : clip.flavors) {
        if (flavor.uti == uti)
            return &flavor;
    }
    return nullptr;
}

// Only a flavour stored as a file URL can hold a member; inline bytes give nothing.
const ClipFlavor *inFile(const ClipFlavor *flavor)
{
    return flavor && std::holds_alternative<QUrl>(flavor->bytes) ? flavor : nullptr;
}

std::optional<QString> fileOf(const ClipFlavor *flavor)
{
    // Expects a flavour that passed inFile, since std::get throws on inline bytes.
    return flavor ? resolvedClipFile(std::get<QUrl>(flavor->bytes)) : std::nullopt;
}

// Compares in pieces: a screenshot's file need not be held in memory a second time.
bool fileHoldsBytes(const QString &path, const QByteArray &bytes)
{
    constexpr qint64 kPiece = 1 << 20;
    QFile file(path);
    // A size mismatch fails before any byte is read.
    if (!file.open(QIODevice::ReadOnly) || file.size() != bytes.size())
        return false;
    QByteArray piece(kPiece, Qt::Uninitialized);
    for (qint64 offset = 0; offset < bytes.size();) {
        const qint64 read = file.read(piece.data(), kPiece);
        // A short read or any differing piece fails; for example, 2.5 MiB is compared in pieces of
        // 1, 1 and 0.5 MiB.
        if (read <= 0 || QByteArrayView(piece.constData(), read) != QByteArrayView(bytes).sliced(offset, read))
            return false;
        offset += read;
    }
    return true;
}

std::optional<QString> fileText(const QString &path)
{
    QByteArray bytes;
    if (!readWholeFile(path, bytes))
        return std::nullopt;
    return text::decodeUtf8Strict(bytes);
}

} // namespace

const ClipFlavor *imageBackingFlavor(const ClipItem &clip)
{
    if (clip.type != Type::image || clip.filePath)
        return nullptr;
    // Only the first type present counts: an inline TIFF with a PNG in a file gives nothing, not
    // the PNG.
    for (const QLatin1StringView uti : {uti::tiff, uti::png, uti::jpeg, uti::heic}) {
        if (const ClipFlavor *flavor = firstFlavor(clip, uti))
            return inFile(flavor);
    }
    return nullptr;
}

const ClipFlavor *textBackingFlavor(const ClipItem &clip)
{
    if (clip.type != Type::text && clip.type != Type::url)
        return nullptr;
    return inFile(firstFlavor(clip, uti::plainText));
}

ClipItem withoutBackedMembers(const ClipItem &clip)
{
    ClipItem written = clip;
    const ClipFlavor *image = imageBackingFlavor(clip);
    // Dropped only when the bytes already refer to this very file; equal bytes held in memory are
    // still written.
    if (clip.imageData && image && clip.imageData->flavorFile() == std::get<QUrl>(image->bytes))
        written.imageData.reset();
    // A content file always drops the content; a plain-text flavour file does so only when the
    // content was marked as its text.
    if ((clip.contentInFlavorFile && textBackingFlavor(clip)) || clip.contentFile)
        written.content.reset();
    return written;
}

ClipItem withBackedMembers(ClipItem clip)
{
    const ClipFlavor *image = imageBackingFlavor(clip);
    if (!clip.imageData && image) {
        if (const auto path = fileOf(image))
            clip.imageData = ImageBytes::inFlavorFile(std::get<QUrl>(image->bytes), QFile(*path).size());
    }
    // contentFile comes first; an unreadable or non-UTF-8 file leaves content absent. Only the
    // flavour branch sets the flag.
    if (!clip.content && clip.contentFile) {
        const auto path = resolvedClipFile(*clip.contentFile);
        clip.content = path ? fileText(*path) : std::nullopt;
    } else if (!clip.content) {
        const auto path = fileOf(textBackingFlavor(clip));
        clip.content = path ? fileText(*path) : std::nullopt;
        clip.contentInFlavorFile = clip.content.has_value();
    }
    return clip;
}

ClipItem withLongTextInFile(ClipItem clip)
{
    // A text's UTF-8 form takes one to three bytes a character: most are decided without it.
    if (!clip.content || clip.contentFile || clip.content->size() * 3 <= maxInlineClipBytes
        || (clip.contentInFlavorFile && textBackingFlavor(clip)))
        return clip;
    // For example, a text of 40% of the limit in characters returns earlier; one of half the limit
    // is encoded here and, if mostly ASCII, stays inline.
    const QByteArray bytes = clip.content->toUtf8();
    if (bytes.size() <= maxInlineClipBytes)
        return clip;
    clip.contentFile = writeNewClipFile(QString(uti::plainText), bytes, "a clip's text");
    return clip;
}

ClipItem linkedToFlavorFiles(ClipItem clip)
{
    const ClipFlavor *image = imageBackingFlavor(clip);
    if (clip.imageData && !clip.imageData->flavorFile() && image) {
        const auto path = fileOf(image);
        if (path && fileHoldsBytes(*path, *clip.imageData->read()))
            clip.imageData = ImageBytes::inFlavorFile(std::get<QUrl>(image->bytes), clip.imageData->size());
    }
    if (clip.content && !clip.contentInFlavorFile) {
        const auto path = fileOf(textBackingFlavor(clip));
        // An unreadable or non-UTF-8 file gives nothing, never equal to present content, so the
        // flag stays false.
        clip.contentInFlavorFile = path && fileText(*path) == clip.content;
    }
    return clip;
}

} // namespace tallowick
