#include "capture/ClipboardStore.h"

#include "capture/ClipFiles.h"
#include "platform/AppIdentity.h"
#include "platform/DataFiles.h"
#include "platform/Dates.h"
#include "platform/Errors.h"
#include "platform/Text.h"
#include "platform/UserDefaults.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QSet>

#include <functional>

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

// A path as file clips are compared: "~" expanded, made absolute, "." and ".." and doubled
// separators resolved.
QString comparisonPath(const QString &path)
{
    QString expanded = path;
    if (path == QLatin1String("~") || path.startsWith(QLatin1String("~/")))
        expanded = QDir::homePath() + path.mid(1);
    return QDir::cleanPath(QDir::current().absoluteFilePath(expanded));
}

QList<QString> flavorFiles(const QList<ClipItem> &clips)
{
    QList<QString> paths;
    for (const ClipItem &clip : clips) {
        for (const ClipFlavor &flavor : clip.flavors) {
            const auto *url = std::get_if<QUrl>(&flavor.bytes);
            if (const auto path = url ? resolvedClipFile(*url) : std::nullopt)
                paths.append(*path);
        }
    }
    return paths;
}

} // namespace

ClipboardStore::ClipboardStore(QObject *parent) : QObject(parent), m_itemsFile(itemsFilePath())
{
    load();
}

QString ClipboardStore::itemsFilePath()
{
    return dataFolder() + QStringLiteral("/items.json");
}

void ClipboardStore::publish()
{
    Q_EMIT itemsChanged(m_items);
}

void ClipboardStore::load()
{
    QFile file(m_itemsFile.path());
    if (!file.exists()) {
        migrateFromUserDefaults();
        return;
    }
    std::optional<QList<ClipItem>> decoded;
    try {
        if (file.open(QIODevice::ReadOnly))
            decoded = decodeClipItems(file.readAll());
    } catch (const DecodingError &) {
    }
    if (!decoded) {
        m_itemsFile.markUnreadable();
        migrateFromUserDefaults();
        return;
    }
    for (const ClipItem &item : *decoded) {
        if (!item.isEmpty())
            m_items.append(item);
    }
    publish();
    if (m_items.size() != decoded->size())
        save(m_items);
}

void ClipboardStore::migrateFromUserDefaults()
{
    const QVariant legacy = UserDefaults::value(kLegacyKey);
    if (legacy.typeId() != QMetaType::QByteArray)
        return;
    try {
        m_items = decodeClipItems(legacy.toByteArray());
    } catch (const DecodingError &) {
        return;
    }
    publish();
    // The key is the only copy until the file is written.
    if (save(m_items))
        UserDefaults::remove(kLegacyKey);
}

void ClipboardStore::add(ClipItem item)
{
    if (item.isEmpty())
        return;
    const double now = secondsSinceReferenceDate(QDateTime::currentDateTimeUtc());
    if (const auto index = indexOfDuplicate(item)) {
        ClipItem older = m_items.at(*index);
        older.lastUsedAt = now;
        m_items.removeAt(*index);
        publish();
        m_items.prepend(older);
        publish();
        removeFiles({item});
    } else {
        item.createdAt = now;
        item.lastUsedAt = now;
        m_items.prepend(item);
        publish();
        if (m_items.size() > maxItems) {
            const QList<ClipItem> dropped = m_items.mid(maxItems);
            m_items.resize(maxItems);
            publish();
            removeFiles(dropped);
        }
    }
    save(m_items);
}

void ClipboardStore::clear()
{
    const QList<ClipItem> old = m_items;
    m_items.clear();
    publish();
    removeFiles(old);
    save(m_items);
}

std::optional<qsizetype> ClipboardStore::indexOfDuplicate(const ClipItem &item) const
{
    using Type = ClipItem::ContentType;
    std::function<bool(const ClipItem &)> matches;
    switch (item.type) {
    case Type::text:
    case Type::url:
        if (!item.content)
            return std::nullopt;
        matches = [&item](const ClipItem &clip) {
            return clip.type == item.type && clip.content && text::canonicallyEqual(*clip.content, *item.content);
        };
        break;
    case Type::image:
        if (!item.imageData)
            return std::nullopt;
        matches = [&item](const ClipItem &clip) {
            return clip.type == Type::image && clip.imageData && *clip.imageData == *item.imageData;
        };
        break;
    case Type::file:
        if (!item.filePath)
            return std::nullopt;
        matches = [path = comparisonPath(*item.filePath)](const ClipItem &clip) {
            return clip.type == Type::file
                && text::canonicallyEqual(comparisonPath(clip.filePath.value_or(QString())), path);
        };
        break;
    case Type::other:
        return std::nullopt;
    }
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        if (matches(m_items[i]))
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

bool ClipboardStore::save(const QList<ClipItem> &list)
{
    if (!m_itemsFile.write(encodeClipItems(list)))
        return false;
    announceItemsUpdated();
    return true;
}

} // namespace tallowick
