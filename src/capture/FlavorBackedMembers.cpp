#include "capture/FlavorBackedMembers.h"

#include "capture/ClipFiles.h"
#include "platform/DataFiles.h"
#include "platform/PasteboardTypes.h"
#include "platform/Text.h"

#include <QFile>
#include <QSet>

namespace tallowick {

namespace {

using Type = ClipItem::ContentType;

QString fileOf(const ClipFlavor &flavor)
{
    const auto *url = std::get_if<QUrl>(&flavor.bytes);
    const auto path = url ? resolvedClipFile(*url) : std::nullopt;
    return path.value_or(QString());
}

const ClipFlavor *firstFlavor(const ClipItem &clip, QLatin1StringView uti)
{
    for (const ClipFlavor &flavor : clip.flavors) {
        if (flavor.uti == uti)
            return &flavor;
    }
    return nullptr;
}

std::optional<QByteArray> readFile(const QString &path)
{
    QByteArray bytes;
    if (!readWholeFile(path, bytes))
        return std::nullopt;
    return bytes;
}

// Compares in pieces: a screenshot's file need not be held in memory a second time.
bool fileHoldsBytes(const QString &path, const QByteArray &bytes)
{
    constexpr qint64 kPiece = 1 << 20;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() != bytes.size())
        return false;
    QByteArray piece(kPiece, Qt::Uninitialized);
    for (qint64 offset = 0; offset < bytes.size();) {
        const qint64 read = file.read(piece.data(), kPiece);
        if (read <= 0 || QByteArrayView(piece.constData(), read) != QByteArrayView(bytes).sliced(offset, read))
            return false;
        offset += read;
    }
    return true;
}

bool fileHoldsText(const QString &path, const QString &text)
{
    const auto bytes = readFile(path);
    return bytes && text::decodeUtf8Strict(*bytes) == text;
}

// Whether a value is known equal to the file's contents, or found so now (then remembered).
template <typename Value>
bool backs(QHash<QString, Value> &known, const QString &path, const Value &value,
           bool (*fileHolds)(const QString &, const Value &))
{
    if (path.isEmpty())
        return false;
    const auto it = known.constFind(path);
    if (it != known.constEnd() && it->constData() == value.constData() && it->size() == value.size())
        return true;
    if (!fileHolds(path, value))
        return false;
    known.insert(path, value);
    return true;
}

// Takes the value from the file and remembers it.
template <typename Value, typename FromBytes>
std::optional<Value> restore(QHash<QString, Value> &known, const QString &path, FromBytes fromBytes)
{
    if (path.isEmpty())
        return std::nullopt;
    const auto bytes = readFile(path);
    const auto value = bytes ? fromBytes(*bytes) : std::nullopt;
    if (value)
        known.insert(path, *value);
    return value;
}

std::optional<QByteArray> asBytes(const QByteArray &bytes)
{
    return bytes;
}

} // namespace

QString FlavorBackedMembers::imageFile(const ClipItem &clip)
{
    if (clip.type != Type::image || clip.filePath)
        return {};
    for (const QLatin1StringView uti : {uti::tiff, uti::png, uti::jpeg, uti::heic}) {
        if (const ClipFlavor *flavor = firstFlavor(clip, uti))
            return fileOf(*flavor);
    }
    return {};
}

QString FlavorBackedMembers::textFile(const ClipItem &clip)
{
    if (clip.type != Type::text && clip.type != Type::url)
        return {};
    const ClipFlavor *flavor = firstFlavor(clip, uti::plainText);
    return flavor ? fileOf(*flavor) : QString();
}

ClipItem FlavorBackedMembers::withoutBackedMembers(const ClipItem &clip)
{
    ClipItem written = clip;
    if (clip.imageData && backs(m_images, imageFile(clip), *clip.imageData, fileHoldsBytes))
        written.imageData.reset();
    if (clip.content && backs(m_texts, textFile(clip), *clip.content, fileHoldsText))
        written.content.reset();
    return written;
}

ClipItem FlavorBackedMembers::withBackedMembers(ClipItem clip)
{
    if (!clip.imageData)
        clip.imageData = restore(m_images, imageFile(clip), asBytes);
    if (!clip.content)
        clip.content = restore(m_texts, textFile(clip), text::decodeUtf8Strict);
    return clip;
}

void FlavorBackedMembers::retainFilesOf(const QList<ClipItem> &clips)
{
    QSet<QString> referenced;
    for (const ClipItem &clip : clips) {
        for (const ClipFlavor &flavor : clip.flavors)
            referenced.insert(fileOf(flavor));
    }
    m_images.removeIf([&](const auto &entry) { return !referenced.contains(entry.key()); });
    m_texts.removeIf([&](const auto &entry) { return !referenced.contains(entry.key()); });
}

} // namespace tallowick
