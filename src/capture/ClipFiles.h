#pragma once

#include "capture/ClipItem.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>

namespace tallowick {

// Flavours and texts larger than this go to a file of their own in the clips folder.
constexpr qsizetype maxInlineClipBytes = 128000;

// The folder that holds the flavours too large to keep inline: "Clips" in the data folder.
// Not created here; whoever writes the first flavour file creates it.
QString clipsFolder();

// The clips folder's real path; nothing when it is missing or is a symbolic link, so that
// nothing is ever read or deleted through a link put in its place.
std::optional<QString> realClipsFolder();

// The file-name extension of a flavour file ("public.png" gives ".png"); empty for other types.
QString fileExtensionForUTI(const QString &uti);

// A new flavour file's path: a new upper-case UUID and the extension of its type.
QString newFlavorFilePath(const QString &uti);

// Writes bytes of that type to a new file of the clips folder, created when missing; the file's
// URL, or nothing when it could not be written, which is logged: what stays inline (the text
// of the log line) is then kept inline.
std::optional<QUrl> writeNewClipFile(const QString &uti, const QByteArray &bytes, const char *keptInline);

// Whether a file name has the form newFlavorFilePath gives: nothing else in the clips folder is
// the store's to delete.
bool isFlavorFileName(const QString &name);

// The real path of a flavour file, only when the URL is a file URL that names an existing file
// inside the real clips folder once links, "." and ".." are resolved; a URL that leads elsewhere
// (a data folder moved since) names the file of its name in the clips folder. Paths come from
// "items.json", so nothing else is ever read or deleted through them.
std::optional<QString> resolvedClipFile(const QUrl &url);

// A flavour's bytes: the inline bytes, or the whole content of its file; nothing when the file
// is outside the clips folder or cannot be read.
std::optional<QByteArray> readFlavorBytes(const ClipFlavor &flavor);

} // namespace tallowick
