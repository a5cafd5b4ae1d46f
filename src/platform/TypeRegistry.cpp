/*
 * Answers type questions through Qt's shared MIME database. Type identifiers are turned into MIME
 * names on the way in, and MIME names back into identifiers on the way out. Each call builds its
 * own QMimeDatabase.
 */
#include "platform/TypeRegistry.h"

#include "platform/PasteboardTypes.h"

#include <QMimeDatabase>

#include <algorithm>

namespace tallowick {

namespace {
QMimeType mimeTypeOf(const QString &typeIdentifier)
{
    return QMimeDatabase().mimeTypeForName(mimeTypeForTypeIdentifier(typeIdentifier));
}
} // namespace

std::optional<QString> TypeRegistry::typeForFileExtension(const QString &extension)
{
    if (extension.isEmpty())
        return std::nullopt;
    // The database matches file names by glob, so a made-up name with the extension finds its
    // types; the first match is used.
    const QList<QMimeType> types = QMimeDatabase().mimeTypesForFileName(QStringLiteral("f.") + extension);
    if (types.isEmpty())
        return std::nullopt;
    return typeIdentifierForMimeType(types.first().name());
}

bool TypeRegistry::conformsToImage(const QString &typeIdentifier)
{
    const QMimeType type = mimeTypeOf(typeIdentifier);
    if (!type.isValid())
        return false;
    QStringList names = type.allAncestors();
    // The type itself and every ancestor are checked, so a type that only inherits from an image
    // type still counts.
    names.prepend(type.name());
    return std::any_of(names.cbegin(), names.cend(),
                       [](const QString &name) { return name.startsWith(QLatin1StringView("image/")); });
}

bool TypeRegistry::conformsToData(const QString &typeIdentifier)
{
    static const QString octetStream = QStringLiteral("application/octet-stream");
    const QMimeType type = mimeTypeOf(typeIdentifier);
    // Content types descend from application/octet-stream in the database, while types such as
    // inode/directory do not.
    return type.isValid() && (type.name() == octetStream || type.inherits(octetStream));
}

} // namespace tallowick
