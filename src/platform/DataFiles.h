#pragma once

#include "platform/Errors.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

namespace tallowick {

// The outcome of reading or writing a file: success, or the reason it failed. The caller that
// handles the failure logs it, once.
class [[nodiscard]] FileResult {
public:
    static FileResult success() { return {}; }
    static FileResult failure(QString reason) { return FileResult(std::move(reason)); }
    bool ok() const { return !m_reason; }
    explicit operator bool() const { return ok(); }
    // Why it failed; empty on success.
    QString reason() const { return m_reason.value_or(QString()); }

private:
    FileResult() = default;
    explicit FileResult(QString reason) : m_reason(std::move(reason)) {}
    std::optional<QString> m_reason;
};

// The program's data folder ($XDG_DATA_HOME/tallowick), created with mode 0700 on first use.
QString dataFolder();

// Creates a folder (and its parents) and restricts it to its owner.
bool makePrivateFolder(const QString &path);

// Replaces the file whole and atomically with mode 0600: at every moment either the old or the
// new contents are on disk.
FileResult writeFileAtomically(const QString &path, const QByteArray &contents);

// Reads the whole file into contents.
FileResult readWholeFile(const QString &path, QByteArray &contents);

// Renames an unreadable file out of the way ("<name>.unreadable-<UTC time>") so that the next
// save cannot destroy it. With no file there, nothing is moved and that is a success. The new
// path goes to *movedTo when given.
FileResult moveAside(const QString &path, QString *movedTo = nullptr);

// A store's file of records, a JSON array, that it loads once and then replaces whole. A file
// that was not loaded whole is moved aside before the first write replaces it, and the move is
// logged; a write that could not move it is skipped, so no record that failed to load is ever
// destroyed.
class StoreFile {
public:
    // name begins each logged line ("Clipboard history").
    StoreFile(QString path, QString name) : m_path(std::move(path)), m_name(std::move(name)) {}
    const QString &path() const { return m_path; }

    // The records that decode, in order; each one that does not is skipped and counted. Nothing
    // when the file is missing, or cannot be read or is not an array (which is logged).
    template <typename Record>
    std::optional<QList<Record>> loadRecords(Record (*decode)(const QJsonValue &));

    // Whether the file on disk holds records that were not loaded: it is still to be moved aside.
    bool keepsUnloadedRecords() const { return m_unreadable; }

    FileResult write(const QByteArray &contents);

private:
    std::optional<QJsonArray> loadArray();
    void skipRecord(const DecodingError &error);

    QString m_path;
    QString m_name;
    bool m_unreadable = false;
    qsizetype m_skipped = 0;
    QString m_firstSkipReason;
};

template <typename Record>
std::optional<QList<Record>> StoreFile::loadRecords(Record (*decode)(const QJsonValue &))
{
    const std::optional<QJsonArray> array = loadArray();
    if (!array)
        return std::nullopt;
    QList<Record> records;
    records.reserve(array->size());
    for (const QJsonValue &value : *array) {
        try {
            records.append(decode(value));
        } catch (const DecodingError &error) {
            skipRecord(error);
        }
    }
    return records;
}

} // namespace tallowick
