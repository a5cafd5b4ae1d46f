#pragma once

#include "capture/ClipItem.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>

namespace tallowick {

// The folder that holds the flavours too large to keep inline: "Clips" in the data folder.
// Not created here; whoever writes the first flavour file creates it.
QString clipsFolder();

// The real path of a flavour file, only when the URL is a file URL that names an existing file
// inside the clips folder once links, "." and ".." are resolved. Paths come from "items.json",
// so nothing else is ever read or deleted through them.
std::optional<QString> resolvedClipFile(const QUrl &url);

// A flavour's bytes: the inline bytes, or the whole content of its file; nothing when the file
// is outside the clips folder or cannot be read.
std::optional<QByteArray> readFlavorBytes(const ClipFlavor &flavor);

} // namespace tallowick
