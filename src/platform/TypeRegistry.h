#pragma once

#include <QString>

#include <optional>

namespace tallowick {

// The kinds of data the desktop knows (the shared MIME database), named by type identifiers.
class TypeRegistry {
public:
    // The data type that files with this name extension hold; nothing when the extension names
    // no known type.
    static std::optional<QString> typeForFileExtension(const QString &extension);
    // Whether the type is a kind of image.
    static bool conformsToImage(const QString &typeIdentifier);
    // Whether the type is file contents at all (every type but folders, devices and the like).
    static bool conformsToData(const QString &typeIdentifier);
};

} // namespace tallowick
