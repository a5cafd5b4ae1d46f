#pragma once

#include "capture/ClipItem.h"

#include <QIcon>
#include <QImage>

namespace tallowick {

// The symbol of a row of the quick-paste list when it shows no picture of its own.
QString clipSymbolName(ClipItem::ContentType type);

// The icon of the file's type, from its name's extension only: the file itself is never opened.
// A null icon when the theme has none.
QIcon fileTypeIcon(const QString &path);

// The image scaled down to fit box (never enlarged), decoded at most to that size where the format
// allows; a null image when the bytes do not decode, or declare a size beyond the image reader's
// allocation limit. Safe on any thread.
QImage decodedThumbnail(const QByteArray &bytes, QSize box);

} // namespace tallowick
