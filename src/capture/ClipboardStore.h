#pragma once

#include "capture/ClipItem.h"
#include "capture/FlavorBackedMembers.h"
#include "platform/DataFiles.h"
#include "platform/Dates.h"
#include "platform/SaveQueue.h"

#include <QList>
#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

namespace tallowick {

// The clipboard history, newest first, kept in "items.json" in the data folder and written whole
// after every change, on a thread of its own: the main loop never waits for the disk, and a change
// reaches it as soon as the write before it is done. Equal clips are folded into the older one; an
// addition keeps at most maxItems clips. Every successful write is announced on the session bus as
// the signal com.tallowick.app.didUpdateItems on /com/tallowick/app; a failed read or write is
// logged with its reason. Each operation publishes one change, with the final list. Used on the
// main thread only.
class ClipboardStore : public QObject {
    Q_OBJECT
public:
    static constexpr qsizetype maxItems = 100;

    // Now, or on a worker thread while the list starts empty: clips recorded or a clear made
    // meanwhile then apply, in order, to the loaded history once it is there.
    enum class Loading { now, onWorker };

    // Loads "items.json", skipping each clip that cannot be decoded, or adopts the legacy
    // settings key "tallowick.items" when the file is missing or unreadable.
    explicit ClipboardStore(QObject *parent = nullptr) : ClipboardStore(Loading::now, parent) {}
    explicit ClipboardStore(Loading loading, QObject *parent = nullptr);

    // "items.json" in the data folder; creates the data folder.
    static QString itemsFilePath();

    const QList<ClipItem> &items() const { return m_items; }
    bool isLoaded() const { return !m_pending; }

    // Records a clip: an empty clip is ignored, a duplicate moves the older clip to the front.
    void add(ClipItem item);
    // Empties the history and deletes its flavour files.
    void clear();

    // Where the dates of recorded clips come from; the system clock unless set.
    void setClock(DateClock clock) { m_clock = std::move(clock); }
    // Returns once every change so far is in the file: before quitting, and for readers of the
    // file that need it now.
    void flush() { m_saves.flush(); }

Q_SIGNALS:
    // Every change of the list, with the new list.
    void itemsChanged(const QList<ClipItem> &items);

private:
    // What the worker read of the file: nothing when it is missing or unusable.
    struct Loaded {
        std::optional<QList<ClipItem>> items;
        qsizetype decoded = 0;
        StoreFile file;
    };
    // Safe on any thread. Sweeps the flavour files no loaded clip uses, except those written since
    // keepSince, when given.
    static Loaded readHistory(StoreFile file, std::optional<QDateTime> keepSince);
    static QCoro::Task<> loadOnWorker(QPointer<ClipboardStore> store, StoreFile file);
    void applyLoaded(Loaded loaded);
    // Folds or inserts a clip with the time it was recorded, and applies the cap.
    void record(ClipItem item, double now);
    void clearNow();
    // Takes the legacy key's clips as the history; whether there were any to take.
    bool migrateFromUserDefaults();
    std::optional<qsizetype> indexOfDuplicate(const ClipItem &item) const;
    void removeFiles(const QList<ClipItem> &clips) const;
    // Flavour files of the clips folder that no clip refers to, left when the process ended
    // between writing a flavour file and saving the history.
    static void removeUnreferencedFiles(const QList<ClipItem> &clips, const std::optional<QDateTime> &keepSince);
    // Queues the write of the list; a failure is logged.
    void save(const QList<ClipItem> &list);
    void written(const FileResult &result);
    void publish();

    // What was asked while loading, in order: a clip with the time it was recorded, or a clear.
    struct Request {
        std::optional<ClipItem> clip;
        double at = 0;
    };

    QList<ClipItem> m_items;
    DateClock m_clock = secondsNow;
    // Loaded on the main thread or a worker, then written only by the saves, one at a time.
    std::shared_ptr<StoreFile> m_itemsFile;
    std::optional<QList<Request>> m_pending; // present until the history is loaded
    // The legacy key's clips are the only copy until a write of the file succeeds.
    bool m_legacyKeyToRemove = false;
    // Last: it writes what is still waiting before the rest of the store goes.
    SaveQueue m_saves{this, [this](const FileResult &result) { written(result); }};
};

} // namespace tallowick
