#include "platform/PasteboardTypes.h"

#include <array>
#include <utility>

namespace tallowick {

namespace {
constexpr std::array<std::pair<QLatin1StringView, QLatin1StringView>, 8> kMimeToIdentifier{{
    {QLatin1StringView("text/plain"), uti::plainText},
    {QLatin1StringView("text/html"), uti::html},
    {QLatin1StringView("text/rtf"), uti::rtf},
    {QLatin1StringView("image/png"), uti::png},
    {QLatin1StringView("image/tiff"), uti::tiff},
    {QLatin1StringView("image/jpeg"), uti::jpeg},
    {QLatin1StringView("image/heic"), uti::heic},
    {QLatin1StringView("application/pdf"), uti::pdf},
}};
} // namespace

QString typeIdentifierForMimeType(const QString &mimeType)
{
    for (const auto &[mime, identifier] : kMimeToIdentifier) {
        if (mimeType == mime)
            return identifier;
    }
    return mimeType;
}

QString mimeTypeForTypeIdentifier(const QString &typeIdentifier)
{
    for (const auto &[mime, identifier] : kMimeToIdentifier) {
        if (typeIdentifier == identifier)
            return mime;
    }
    return typeIdentifier;
}

} // namespace tallowick
