#pragma once

#include "capture/ClipItem.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

namespace tallowick {

// An image clip's bytes are those of its first image flavour (TIFF, PNG, JPEG, HEIC in that
// order), a text or url clip's content is often its plain-text flavour's text; when that flavour
// is kept in a file of the clips folder, "items.json" leaves the member out and loading takes it
// back from the file. Large clips are then written once, not again with every save. Clips made
// from an image file keep their members inline.
class FlavorBackedMembers {
public:
    // The clip as it is written: members that one of its flavour files holds left out.
    ClipItem withoutBackedMembers(const ClipItem &clip);
    // The clip as it is loaded: members it lacks taken from its flavour files by the same rules.
    ClipItem withBackedMembers(ClipItem clip);
    // Forgets what it knows of files that none of these clips refers to.
    void retainFilesOf(const QList<ClipItem> &clips);

private:
    // The real path of the flavour file that would hold the member; empty when there is none.
    static QString imageFile(const ClipItem &clip);
    static QString textFile(const ClipItem &clip);

    // Per file, the member value last found equal to its contents. A clip's value that shares
    // that value's buffer is known equal without reading the file again.
    QHash<QString, QByteArray> m_images;
    QHash<QString, QString> m_texts;
};

} // namespace tallowick
