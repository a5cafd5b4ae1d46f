#include "capture/ClipboardStore.h"

#include "capture/ClipFiles.h"
#include "capture/ClipFoldKey.h"
#include "platform/AppIdentity.h"
#include "platform/DataFiles.h"
#include "platform/Dates.h"
#include "platform/Errors.h"
#include "platform/Logging.h"
#include "platform/OffThread.h"
#include "platform/Text.h"
#include "platform/UserDefaults.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <utility>

namespace tallowick {

namespace {

const QString kLegacyKey = QStringLiteral("tallowick.items");

// Tells other processes of the user that the history file changed; nobody has to listen.
void announceItemsUpdated()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        bus.send(QDBusMessage::createSignal(QStringLiteral("/com/tallowick/app"), bundleIdentifier,
                                            QStringLiteral("didUpdateItems")));
    }
}

// Whether a clip can be folded into an older one at all: a text or link needs its content, an
// image its bytes, a file its path; other clips never are.
bool canFold(const ClipItem &item)
{
    using Type = ClipItem::ContentType;
    switch (item.type) {
    case Type::text:
    case Type::url:
        return item.content.has_value();
    case Type::image:
        return item.imageData.has_value();
    case Type::file:
        return item.filePath.has_value();
    case Type::other:
        break;
    }
    return false;
}

// What the history keeps of a clip that was loaded or handed over unprepared: its members tied to
// the flavour files that hold them, and its fold key.
ClipItem prepared(ClipItem clip)
{
    if (clip.foldKey)
        return clip;
    clip = withLongTextInFile(linkedToFlavorFiles(std::move(clip)));
    clip.foldKey = clipFoldKey(clip);
    return clip;
}

// The files of the clips folder that hold the clips' flavours and texts.
QList<QString> flavorFiles(const QList<ClipItem> &clips)
{
    QList<QString> paths;
    for (const ClipItem &clip : clips) {
        for (const ClipFlavor &flavor : clip.flavors) {
            const auto *url = std::get_if<QUrl>(&flavor.bytes);
            if (const auto path = url ? resolvedClipFile(*url) : std::nullopt)
                paths.append(*path);
        }
        if (const auto path = clip.contentFile ? resolvedClipFile(*clip.contentFile) : std::nullopt)
            paths.append(*path);
    }
    return paths;
}

} // namespace

ClipboardStore::ClipboardStore(Loading loading, QObject *parent) : QObject(parent), m_pending(QList<Request>())
{
    StoreFile file(itemsFilePath(), QStringLiteral("Clipboard history"));
    if (loading == Loading::now)
        applyLoaded(readHistory(std::move(file), std::nullopt));
    else
        loadOnWorker(this, std::move(file));
}

QString ClipboardStore::itemsFilePath()
{
    return dataFolder() + QStringLiteral("/items.json");
}

void ClipboardStore::publish()
{
    Q_EMIT itemsChanged(m_items);
}

ClipboardStore::Loaded ClipboardStore::readHistory(StoreFile file, std::optional<QDateTime> keepSince)
{
    Loaded loaded{std::nullopt, 0, std::move(file)};
    const std::optional<QList<ClipItem>> decoded = loaded.file.loadRecords(clipItemFromJson);
    if (!decoded)
        return loaded;
    loaded.decoded = decoded->size();
    QList<ClipItem> items;
    for (const ClipItem &item : *decoded) {
        if (!item.isEmpty())
            items.append(prepared(withBackedMembers(item)));
    }
    // A skipped clip may still refer to its flavour files.
    if (!loaded.file.keepsUnloadedRecords())
        removeUnreferencedFiles(items, keepSince);
    loaded.items = std::move(items);
    return loaded;
}

QCoro::Task<> ClipboardStore::loadOnWorker(QPointer<ClipboardStore> store, StoreFile file)
{
    // Flavour files written from now on belong to clips recorded while loading: not swept. A
    // file's time comes from the kernel's coarse clock, which may lag this one by a tick, so the
    // files of the last seconds are kept too; the next start sweeps them.
    auto read = [file, since = QDateTime::currentDateTimeUtc().addSecs(-2)](const CancelFlag &) {
        return readHistory(file, since);
    };
    try {
        Loaded loaded = co_await runOffThread(std::move(read), CancelToken());
        if (store)
            store->applyLoaded(std::move(loaded));
    } catch (const std::exception &error) {
        qCWarning(lcFiles) << "Clipboard history not loaded:" << error.what();
    }
}

void ClipboardStore::applyLoaded(Loaded loaded)
{
    m_itemsFile = std::make_shared<StoreFile>(std::move(loaded.file));
    const QList<Request> requests = std::exchange(m_pending, std::nullopt).value_or(QList<Request>());
    const bool fromFile = loaded.items.has_value();
    if (fromFile)
        m_items = std::move(*loaded.items);
    const bool migrated = !fromFile && migrateFromUserDefaults();
    for (const Request &request : requests) {
        if (request.clip)
            record(*request.clip, request.at);
        else
            clearNow();
    }
    if (!fromFile && !migrated && requests.isEmpty())
        return;
    publish();
    m_legacyKeyToRemove = migrated;
    if (migrated || !requests.isEmpty() || m_items.size() != loaded.decoded)
        save(m_items);
}

bool ClipboardStore::migrateFromUserDefaults()
{
    const QVariant legacy = UserDefaults::value(kLegacyKey);
    if (legacy.typeId() != QMetaType::QByteArray)
        return false;
    try {
        for (const ClipItem &item : decodeClipItems(legacy.toByteArray()))
            m_items.append(prepared(item));
    } catch (const DecodingError &) {
        return false;
    }
    return true;
}

void ClipboardStore::add(ClipItem item)
{
    if (item.isEmpty())
        return;
    // The watcher hands over clips it prepared on a worker; the rest are small or already listed.
    item = prepared(std::move(item));
    const double now = m_clock();
    if (m_pending) {
        m_pending->append({std::move(item), now});
        return;
    }
    record(std::move(item), now);
    publish();
    save(m_items);
}

void ClipboardStore::record(ClipItem item, double now)
{
    if (const auto index = indexOfDuplicate(item)) {
        ClipItem older = m_items.at(*index);
        older.lastUsedAt = now;
        m_items.removeAt(*index);
        m_items.prepend(older);
        removeFiles({item});
        return;
    }
    item.createdAt = now;
    item.lastUsedAt = now;
    m_items.prepend(item);
    if (m_items.size() > maxItems) {
        const QList<ClipItem> dropped = m_items.mid(maxItems);
        m_items.resize(maxItems);
        removeFiles(dropped);
    }
}

void ClipboardStore::clear()
{
    if (m_pending) {
        m_pending->append({std::nullopt, 0});
        return;
    }
    clearNow();
    publish();
    save(m_items);
}

void ClipboardStore::clearNow()
{
    const QList<ClipItem> old = std::exchange(m_items, {});
    removeFiles(old);
}

std::optional<qsizetype> ClipboardStore::indexOfDuplicate(const ClipItem &item) const
{
    if (!canFold(item) || !item.foldKey || item.foldKey->isEmpty())
        return std::nullopt;
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        if (m_items[i].foldKey == item.foldKey)
            return i;
    }
    return std::nullopt;
}

void ClipboardStore::removeFiles(const QList<ClipItem> &clips) const
{
    const QList<QString> candidates = flavorFiles(clips);
    if (candidates.isEmpty())
        return;
    const QList<QString> referenced = flavorFiles(m_items);
    const QSet<QString> keep(referenced.begin(), referenced.end());
    for (const QString &path : candidates) {
        if (!keep.contains(path))
            QFile::remove(path);
    }
}

void ClipboardStore::removeUnreferencedFiles(const QList<ClipItem> &clips, const std::optional<QDateTime> &keepSince)
{
    const QList<QString> referenced = flavorFiles(clips);
    const QSet<QString> keep(referenced.begin(), referenced.end());
    if (const QFileInfo clips(clipsFolder()); clips.isSymLink()) {
        qCWarning(lcFiles).noquote()
            << QStringLiteral("Flavour files not swept: %1 is a symbolic link").arg(clips.filePath());
        return;
    }
    const std::optional<QString> folder = realClipsFolder();
    if (!folder)
        return;
    // Regular files only: no link is followed, no other kind of file removed.
    for (const QFileInfo &entry : QDir(*folder).entryInfoList(QDir::Files | QDir::Hidden)) {
        if (entry.isSymLink() || !isFlavorFileName(entry.fileName()) || keep.contains(entry.filePath())
            || (keepSince && entry.lastModified() >= *keepSince))
            continue;
        QFile file(entry.filePath());
        if (!file.remove())
            qCWarning(lcFiles).noquote() << QStringLiteral("Flavour file not removed: cannot remove %1: %2")
                                                .arg(entry.filePath(), file.errorString());
    }
}

void ClipboardStore::save(const QList<ClipItem> &list)
{
    // The list's texts and bytes are shared, not copied: the save reads them while the main thread
    // goes on with its own list.
    m_saves.post([list, file = m_itemsFile] {
        QList<ClipItem> written;
        written.reserve(list.size());
        for (const ClipItem &clip : list)
            written.append(withoutBackedMembers(clip));
        const FileResult result = file->write(encodeClipItems(written));
        if (!result)
            qCWarning(lcFiles).noquote() << "Clipboard history not saved:" << result.reason();
        return result;
    });
}

void ClipboardStore::written(const FileResult &result)
{
    if (!result)
        return;
    announceItemsUpdated();
    if (std::exchange(m_legacyKeyToRemove, false))
        UserDefaults::remove(kLegacyKey);
}

} // namespace tallowick
