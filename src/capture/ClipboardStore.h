#pragma once

#include "capture/ClipItem.h"
#include "capture/FlavorBackedMembers.h"
#include "platform/DataFiles.h"

#include <QList>
#include <QObject>
#include <QString>

#include <optional>

namespace tallowick {

// The clipboard history, newest first, kept in "items.json" in the data folder and written whole
// after every change. Equal clips are folded into the older one; an addition keeps at most
// maxItems clips. Every successful write is announced on the session bus as the signal
// com.tallowick.app.didUpdateItems on /com/tallowick/app; a failed read or write is logged with
// its reason. Each operation publishes one change, with the final list. Used on the main
// thread only.
class ClipboardStore : public QObject {
    Q_OBJECT
public:
    static constexpr qsizetype maxItems = 100;

    // Loads "items.json", skipping each clip that cannot be decoded, or adopts the legacy
    // settings key "tallowick.items" when the file is missing or unreadable.
    explicit ClipboardStore(QObject *parent = nullptr);

    // "items.json" in the data folder; creates the data folder.
    static QString itemsFilePath();

    const QList<ClipItem> &items() const { return m_items; }

    // Records a clip: an empty clip is ignored, a duplicate moves the older clip to the front.
    void add(ClipItem item);
    // Empties the history and deletes its flavour files.
    void clear();

Q_SIGNALS:
    // Every change of the list, with the new list.
    void itemsChanged(const QList<ClipItem> &items);

private:
    void load();
    void migrateFromUserDefaults();
    std::optional<qsizetype> indexOfDuplicate(const ClipItem &item) const;
    void removeFiles(const QList<ClipItem> &clips) const;
    // Flavour files of the clips folder that no clip refers to, left when the process ended
    // between writing a flavour file and saving the history.
    void removeUnreferencedFiles() const;
    // Returns whether the file was written; a failure is logged.
    bool save(const QList<ClipItem> &list);
    void publish();

    QList<ClipItem> m_items;
    StoreFile m_itemsFile;
};

} // namespace tallowick
