#pragma once

#include "capture/ClipItem.h"

#include <QHash>
#include <QIcon>
#include <QImage>
#include <QList>
#include <QObject>
#include <QUuid>

#include <functional>

class QAction;
class QMenu;

namespace tallowick {

// The menu thumbnails of image clips: fitted into 24 × 24, never enlarged, decoded with a size
// limit. A thumbnail is kept while its clip is in the history, so that opening the menu does not
// decode every screenshot again. Main thread only.
class ClipThumbnails : public QObject {
    Q_OBJECT
public:
    explicit ClipThumbnails(QObject *parent = nullptr);

    // The clip's thumbnail, decoded now when it is not known yet and its bytes are in memory; a
    // null icon when the clip has no image bytes, they do not decode, or they are in a file that
    // prefetch has not decoded yet.
    QIcon thumbnail(const ClipItem &clip);
    // The clip's thumbnail when it is decoded already, else a null icon; never decodes.
    QIcon known(const ClipItem &clip) const;

    // Decodes the missing thumbnails of the list on worker threads and forgets those of clips no
    // longer in it; called on every change of the history.
    void prefetch(const QList<ClipItem> &clips);

private:
    struct Entry {
        ImageBytes bytes; // the decoded bytes, kept so that their identity stays meaningful
        QIcon icon;
    };
    void decoded(const QUuid &id, const ImageBytes &bytes, const QImage &image);

    QHash<QUuid, Entry> m_entries;
    QHash<QUuid, ImageBytes> m_pending; // bytes being decoded on a worker thread, by clip
};

// Appends the clipboard-history section to menu: the "CLIPBOARD HISTORY" header, then "No clips
// yet" or one submenu per kind ("URLs", "Text", "Images", "Files", "Other") listing its clips
// newest first. New actions are children of owner; new submenus are children of menu. Choosing a
// clip calls onChoose with its identity: the history may have changed since the menu was built.
void appendClipboardHistoryItems(QMenu *menu, QObject *owner, const QList<ClipItem> &items,
                                 ClipThumbnails &thumbnails, const std::function<void(const QUuid &clipId)> &onChoose);

} // namespace tallowick
