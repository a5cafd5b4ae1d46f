#pragma once

#include "platform/Pasteboard.h"

#include <QLatin1StringView>
#include <QString>

namespace tallowick {

// Pasteboard type identifiers that the program asks for by name.
namespace uti {
inline constexpr QLatin1StringView fileURL{"public.file-url"};
inline constexpr QLatin1StringView url{"public.url"};
inline constexpr QLatin1StringView plainText{"public.utf8-plain-text"};
inline constexpr QLatin1StringView html{"public.html"};
inline constexpr QLatin1StringView rtf{"public.rtf"};
inline constexpr QLatin1StringView tiff{"public.tiff"};
inline constexpr QLatin1StringView png{"public.png"};
inline constexpr QLatin1StringView jpeg{"public.jpeg"};
inline constexpr QLatin1StringView heic{"public.heic"};
inline constexpr QLatin1StringView pdf{"com.adobe.pdf"};
} // namespace uti

// The type identifier of a MIME type: the well-known types map one to one ("text/html" is
// "public.html"), every other MIME type is its own identifier.
QString typeIdentifierForMimeType(const QString &mimeType);
// The inverse: the MIME type under which a representation of that type is offered.
QString mimeTypeForTypeIdentifier(const QString &typeIdentifier);

// Clipboard targets that describe the selection rather than offer its contents.
bool isMetaTarget(const QString &mimeType);
// Adds what the clipboard offers under a MIME type to the item: a text/uri-list gives its first
// file URI as a file URL and its first other URI as a URL; other types are kept under their
// type identifier.
void appendMimeRepresentation(PasteboardItem &item, const QString &mimeType, const QByteArray &data);

} // namespace tallowick
