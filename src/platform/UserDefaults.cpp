/*
 * Holds all settings in one lazily loaded map that mirrors a JSON file. Reads go to the map. Each
 * change posts a snapshot of the whole map to a static SaveQueue, which encodes it and writes it
 * atomically off the caller's thread. Values pass through toJson and fromJson, which tag byte
 * arrays and turn whole numbers back into integers. reload waits for pending writes before
 * dropping the map, so the next read sees them in the file.
 */
#include "platform/UserDefaults.h"

#include "platform/DataFiles.h"
#include "platform/Logging.h"
#include "platform/SaveQueue.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

#include <memory>

namespace tallowick::UserDefaults {
namespace {

// Bytes have no JSON type; they are kept as an object with this single member.
const QString kDataTag = QStringLiteral("$data");

QJsonValue toJson(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::QByteArray: {
        // Bytes become {"$data": base64}; fromJson turns back only an object with exactly that one
        // string member.
        return QJsonObject{{kDataTag, QString::fromLatin1(value.toByteArray().toBase64())}};
    }
    case QMetaType::QVariantList:
    // A string list is stored as a JSON array of strings and reads back as a QVariantList.
    case QMetaType::QStringList: {
        QJsonArray array;
        for (const QVariant &element : value.toList())
            array.append(toJson(element));
        return array;
    }
    case QMetaType::QVariantMap: {
        QJsonObject object;
        const QVariantMap map = value.toMap();
        for (auto it = map.begin(); it != map.end(); ++it)
            object.insert(it.key(), toJson(it.value()));
        return object;
    }
    default:
        // Booleans, numbers, strings and null convert directly.
        return QJsonValue::fromVariant(value);
    }
}

QVariant fromJson(const QJsonValue &value)
{
    if (value.isArray()) {
        QVariantList list;
        for (const QJsonValue &element : value.toArray())
            list.append(fromJson(element));
        return list;
    }
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        if (object.size() == 1 && object.value(kDataTag).isString())
            return QByteArray::fromBase64(object.value(kDataTag).toString().toLatin1());
        QVariantMap map;
        for (auto it = object.begin(); it != object.end(); ++it)
            map.insert(it.key(), fromJson(it.value()));
        return map;
    }
    if (value.isDouble()) {
        const double d = value.toDouble();
        const qint64 i = value.toInteger();
        // JSON numbers are doubles; an exactly integral one comes back as qint64 (3.0 gives 3, 2.5
        // stays 2.5, since toInteger yields 0 for it).
        if (double(i) == d)
            return i;
        return d;
    }
    return value.toVariant();
}

// The settings as the file holds them; a file that is empty or missing holds none.
FileResult readSettings(const QString &path, QVariantMap &map)
{
    // A missing file means no settings yet, not a failure.
    if (!QFileInfo::exists(path))
        return FileResult::success();
    QByteArray bytes;
    if (FileResult read = readWholeFile(path, bytes); !read)
        return read;
    // An empty or white-space-only file is treated the same as a missing one.
    if (bytes.trimmed().isEmpty())
        return FileResult::success();
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        return FileResult::failure(QStringLiteral("cannot decode %1: %2 at offset %3")
                                       .arg(path, error.errorString())
                                       .arg(error.offset));
    if (!document.isObject())
        return FileResult::failure(QStringLiteral("cannot decode %1: not a JSON object").arg(path));
    const QJsonObject object = document.object();
    // Values are inserted only after the whole document has parsed as an object.
    for (auto it = object.begin(); it != object.end(); ++it)
        map.insert(it.key(), fromJson(it.value()));
    return FileResult::success();
}

struct Settings {
    QString path;
    QVariantMap values;
};

// Kept apart from settings() so that reload can drop the loaded map and force the next use to read
// the file again.
std::unique_ptr<Settings> &instance()
{
    static std::unique_ptr<Settings> settings;
    return settings;
}

// Reads the file on first use. A file that cannot be read or decoded is logged and moved aside
// before the first write could replace it; the settings then start empty.
Settings &settings()
{
    std::unique_ptr<Settings> &settings = instance();
    if (settings)
        return *settings;
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/tallowick");
    makePrivateFolder(folder);
    settings = std::make_unique<Settings>(Settings{folder + QStringLiteral("/settings.json"), {}});
    if (const FileResult read = readSettings(settings->path, settings->values); !read) {
        qCWarning(lcFiles).noquote() << "Settings not loaded:" << read.reason();
        // Anything read before the failure is dropped, so the settings start empty.
        settings->values.clear();
        // Moving the file aside keeps its bytes out of reach of the first write, which would
        // replace the file.
        if (const FileResult moved = moveAside(settings->path); !moved)
            qCWarning(lcFiles).noquote() << "Settings not moved aside:" << moved.reason();
    }
    return *settings;
}

SaveQueue &saves()
{
    // Built without a context or callback, so a failed save is reported only by its own log line.
    // As a static, its destructor at exit still writes the save that waits.
    static SaveQueue queue;
    return queue;
}

// Every change is written whole and atomically, on the queue's thread, so that a large file never
// holds up the main loop; a failure is logged there, and the values in memory stay as changed.
void write()
{
    // The lambda copies the path and the whole map on the caller's thread, so later changes cannot
    // alter this snapshot. A newer post simply replaces it if it has not started.
    saves().post([path = settings().path, values = settings().values] {
        QJsonObject object;
        for (auto it = values.begin(); it != values.end(); ++it)
            object.insert(it.key(), toJson(it.value()));
        const FileResult result = writeFileAtomically(path, QJsonDocument(object).toJson(QJsonDocument::Indented));
        if (!result)
            qCWarning(lcFiles).noquote() << "Settings not saved:" << result.reason();
        return result;
    });
}

} // namespace

QVariant value(const QString &key, const QVariant &fallback)
{
    return settings().values.value(key, fallback);
}

void setValue(const QString &key, const QVariant &value)
{
    settings().values.insert(key, value);
    write();
}

void remove(const QString &key)
{
    // Removing a key that is absent writes nothing.
    if (settings().values.remove(key) > 0)
        write();
}

bool contains(const QString &key)
{
    return settings().values.contains(key);
}

void sync()
{
    // Posts a write even when nothing changed, then waits for it, so the file is rewritten from
    // memory.
    write();
    flush();
}

void flush()
{
    saves().flush();
}

void reload()
{
    flush();
    // The map is dropped only after every queued snapshot is on disk, so the reread sees the
    // latest values.
    instance().reset();
}

QString filePath()
{
    return settings().path;
}

void clearAll()
{
    settings().values.clear();
    write();
}

} // namespace tallowick::UserDefaults
