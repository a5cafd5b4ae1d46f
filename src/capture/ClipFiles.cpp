/*
 * Keeps flavours too large to store inline as files in the clips folder and finds them again.
 * Writing names a new file with a fresh UUID and the extension of its type, and stores its URL.
 * Reading resolves that URL to a real path, only inside the real clips folder, and falls back to
 * the same file name when the URL points at an older place. isFlavorFileName recognises exactly
 * the names newFlavorFilePath produces, so the store deletes nothing else.
 */
#include "capture/ClipFiles.h"

#include "platform/DataFiles.h"
#include "platform/Logging.h"
#include "platform/PasteboardTypes.h"
#include "platform/Text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QUuid>

namespace tallowick {

namespace {

// The one type-to-extension table, used both for naming files and for recognising names.
const QList<std::pair<QLatin1StringView, QLatin1StringView>> &extensions()
{
    static const QList<std::pair<QLatin1StringView, QLatin1StringView>> table{
        {uti::png, QLatin1StringView(".png")},   {uti::tiff, QLatin1StringView(".tiff")},
        {uti::jpeg, QLatin1StringView(".jpg")},  {uti::html, QLatin1StringView(".html")},
        {uti::rtf, QLatin1StringView(".rtf")},   {uti::pdf, QLatin1StringView(".pdf")},
    };
    return table;
}

// A UUID's text without braces: 32 hex digits and 4 dashes.
constexpr qsizetype kUuidLength = 36;

// The real path of an existing regular file at path, only when it lies inside the folder.
std::optional<QString> fileInside(const QString &folder, const QString &path)
{
    // The canonical path is empty for a missing file. The added "/" stops a sibling such as
    // "/d/Clips2/x" from passing the check for "/d/Clips".
    const QFileInfo info(path);
    const QString real = info.canonicalFilePath();
    if (real.isEmpty() || !info.isFile() || !real.startsWith(folder + QLatin1Char('/')))
        return std::nullopt;
    return real;
}

} // namespace

QString fileExtensionForUTI(const QString &uti)
{
    // Any type not in the table gives an empty extension, so its file name is the UUID alone.
    for (const auto &[type, extension] : extensions()) {
        if (uti == type)
            return extension;
    }
    return {};
}

QString newFlavorFilePath(const QString &uti)
{
    return clipsFolder() + QLatin1Char('/') + text::uuidText(QUuid::createUuid())
        + fileExtensionForUTI(uti);
}

std::optional<QUrl> writeNewClipFile(const QString &uti, const QByteArray &bytes, const char *keptInline)
{
    // The folder is made before every write, because nothing else creates it.
    makePrivateFolder(clipsFolder());
    const QString path = newFlavorFilePath(uti);
    // On failure, the log line names what stays inline, and the caller keeps those bytes inline.
    if (const FileResult written = writeFileAtomically(path, bytes); !written) {
        qCWarning(lcFiles).noquote() << QStringLiteral("Keeping %1 inline:").arg(QLatin1String(keptInline))
                                     << written.reason();
        return std::nullopt;
    }
    return QUrl::fromLocalFile(path);
}

bool isFlavorFileName(const QString &name)
{
    // The first 36 characters must parse and also print back exactly as uuidText prints them,
    // which rejects other spellings of the same UUID.
    const QString stem = name.left(kUuidLength);
    const QUuid id = QUuid::fromString(stem);
    if (id.isNull() || text::uuidText(id) != stem)
        return false;
    // What follows must be nothing or exactly one table extension: "X.png" passes, "X.png.bak"
    // fails.
    const QStringView extension = QStringView(name).mid(kUuidLength);
    if (extension.isEmpty())
        return true;
    for (const auto &entry : extensions()) {
        if (extension == entry.second)
            return true;
    }
    return false;
}

QString clipsFolder()
{
    return QDir::cleanPath(dataFolder() + QStringLiteral("/Clips"));
}

std::optional<QString> realClipsFolder()
{
    const QFileInfo folder(clipsFolder());
    // Checked on the unresolved path, since the canonical path would already have followed a link.
    if (folder.isSymLink() || !folder.isDir())
        return std::nullopt;
    return folder.canonicalFilePath();
}

std::optional<QString> resolvedClipFile(const QUrl &url)
{
    if (!url.isLocalFile())
        return std::nullopt;
    const std::optional<QString> folder = realClipsFolder();
    if (!folder)
        return std::nullopt;
    const QString path = url.toLocalFile();
    if (auto inside = fileInside(*folder, path))
        return inside;
    // A data folder copied or restored under another path still names its files by their old
    // place: the same name in this clips folder is the file. A name only, never a path.
    const QString name = QFileInfo(path).fileName();
    // A path ending in "/" has an empty name. "." and ".." would name folders, not files.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return std::nullopt;
    // For example, "/old/Clips/ABC.png" is looked for as "<real clips>/ABC.png".
    return fileInside(*folder, *folder + QLatin1Char('/') + name);
}

std::optional<QByteArray> readFlavorBytes(const ClipFlavor &flavor)
{
    // Inline bytes need no file. Otherwise the storage holds a URL.
    if (const auto *data = std::get_if<QByteArray>(&flavor.bytes))
        return *data;
    const auto path = resolvedClipFile(std::get<QUrl>(flavor.bytes));
    if (!path)
        return std::nullopt;
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // The whole file is read into memory.
    return file.readAll();
}

} // namespace tallowick
