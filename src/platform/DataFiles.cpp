/*
 * Gives the program an owner-only data folder and reads and replaces files whole. Writes go
 * through QSaveFile, so a failed write leaves the old file in place. StoreFile ties these together
 * for one JSON array file: loadArray() or skipRecord() marks the file unreadable. The next write()
 * then moves it aside under a stamped name, logs what was lost and only after that writes the new
 * contents.
 */
#include "platform/DataFiles.h"

#include "platform/Json.h"
#include "platform/Logging.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace tallowick {

namespace {
constexpr QFileDevice::Permissions kOwnerFolder =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
constexpr QFileDevice::Permissions kOwnerFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
} // namespace

bool makePrivateFolder(const QString &path)
{
    // The permissions are set even when the folder already existed, so an existing folder is
    // narrowed to its owner as well.
    if (!QDir().mkpath(path))
        return false;
    return QFile::setPermissions(path, kOwnerFolder);
}

QString dataFolder()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
        + QStringLiteral("/tallowick");
    makePrivateFolder(folder);
    return folder;
}

// Qt 6.4's QSaveFile::commit() ignores a failed flush, so a full disk would replace the file
// with a truncated one: the file is opened unbuffered and every write checked. A short write is
// retried, so that the failure after it comes back with its reason.
FileResult writeFileAtomically(const QString &path, const QByteArray &contents)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return FileResult::failure(QStringLiteral("cannot create %1: %2").arg(path, file.errorString()));
    file.setPermissions(kOwnerFile);
    for (qsizetype written = 0; written < contents.size();) {
        const qint64 count = file.write(contents.constData() + written, contents.size() - written);
        // A write that returns 0 or -1 ends the loop; cancelWriting() drops the temporary file, so
        // the file at path keeps its old contents.
        if (count <= 0) {
            const QString reason = file.errorString();
            file.cancelWriting();
            return FileResult::failure(QStringLiteral("cannot write %1: %2").arg(path, reason));
        }
        written += count;
    }
    // Only commit() replaces the file at path with the newly written one.
    if (!file.commit())
        return FileResult::failure(QStringLiteral("cannot replace %1: %2").arg(path, file.errorString()));
    return FileResult::success();
}

FileResult readWholeFile(const QString &path, QByteArray &contents)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return FileResult::failure(QStringLiteral("cannot open %1: %2").arg(path, file.errorString()));
    contents = file.readAll();
    // readAll() reports no error itself, so the device's error is checked after it.
    if (file.error() != QFileDevice::NoError)
        return FileResult::failure(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
    return FileResult::success();
}

std::optional<QJsonArray> StoreFile::loadArray()
{
    // A missing file is not unreadable: it returns nothing without setting m_unreadable, so
    // write() simply creates it.
    if (!QFileInfo::exists(m_path))
        return std::nullopt;
    QByteArray bytes;
    FileResult read = readWholeFile(m_path, bytes);
    if (read) {
        try {
            return json::parseArray(bytes);
        } catch (const DecodingError &error) {
            read = FileResult::failure(QStringLiteral("cannot decode %1: %2").arg(m_path, error.text()));
        }
    }
    qCWarning(lcFiles).noquote() << m_name << "not loaded:" << read.reason();
    m_unreadable = true;
    return std::nullopt;
}

void StoreFile::skipRecord(const DecodingError &error)
{
    // Only the first skipped record's reason is kept; later ones only raise the count.
    if (m_skipped++ == 0)
        m_firstSkipReason = error.text();
    m_unreadable = true;
}

FileResult StoreFile::write(const QByteArray &contents)
{
    if (m_unreadable) {
        QString movedTo;
        // If moving aside fails, the flag stays set and nothing is written, so the next write
        // tries the move again.
        if (const FileResult moved = moveAside(m_path, &movedTo); !moved)
            return moved;
        m_unreadable = false;
        if (m_skipped > 0) {
            qCWarning(lcFiles).noquote() << QStringLiteral("%1: %2 unreadable %3 skipped (the first: %4); the original "
                                                           "file was moved to %5")
                                                .arg(m_name)
                                                .arg(m_skipped)
                                                .arg(m_skipped == 1 ? QStringLiteral("record") : QStringLiteral("records"),
                                                     m_firstSkipReason, movedTo);
        } else if (!movedTo.isEmpty()) {
            // movedTo stays empty when there was no file to move, and then nothing is logged.
            qCWarning(lcFiles).noquote()
                << QStringLiteral("%1: the unreadable file was moved to %2").arg(m_name, movedTo);
        }
    }
    return writeFileAtomically(m_path, contents);
}

FileResult moveAside(const QString &path, QString *movedTo)
{
    if (!QFileInfo::exists(path))
        return FileResult::success();
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmsszzz"));
    QString target = path + QStringLiteral(".unreadable-") + stamp;
    // A name already taken gets -1, -2 and so on after the stamp until one is free.
    for (int n = 1; QFileInfo::exists(target); ++n)
        target = path + QStringLiteral(".unreadable-") + stamp + QLatin1Char('-') + QString::number(n);
    QFile file(path);
    if (!file.rename(target))
        return FileResult::failure(QStringLiteral("cannot move %1 aside: %2").arg(path, file.errorString()));
    if (movedTo)
        *movedTo = target;
    return FileResult::success();
}

} // namespace tallowick
