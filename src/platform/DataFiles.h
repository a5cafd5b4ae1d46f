#pragma once

#include <QByteArray>
#include <QLoggingCategory>
#include <QString>

#include <optional>

namespace tallowick {

// Failures to read or write the program's own files: paths and reasons, never their contents.
Q_DECLARE_LOGGING_CATEGORY(lcFiles)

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

// A store's file that it loads once and then replaces whole. Once the contents failed to load,
// the file is moved aside before the first write replaces it; a write that could not move it
// is skipped, so a file that could not be read is never destroyed.
class StoreFile {
public:
    explicit StoreFile(QString path) : m_path(std::move(path)) {}
    const QString &path() const { return m_path; }
    void markUnreadable() { m_unreadable = true; }
    FileResult write(const QByteArray &contents);

private:
    QString m_path;
    bool m_unreadable = false;
};

} // namespace tallowick
