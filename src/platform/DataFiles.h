#pragma once

#include <QByteArray>
#include <QString>

namespace tallowick {

// The program's data folder ($XDG_DATA_HOME/tallowick), created with mode 0700 on first use.
QString dataFolder();

// Creates a folder (and its parents) and restricts it to its owner.
bool makePrivateFolder(const QString &path);

// Replaces the file whole and atomically with mode 0600: at every moment either the old or the
// new contents are on disk.
bool writeFileAtomically(const QString &path, const QByteArray &contents);

// Renames an unreadable file out of the way ("<name>.unreadable-<UTC time>") so that the next
// save cannot destroy it. Returns the new path, or an empty string when nothing was moved.
QString moveAside(const QString &path);

// A store's file that it loads once and then replaces whole. Once the contents failed to load,
// the file is moved aside before the first write replaces it; a write that could not move it
// is skipped, so a file that could not be read is never destroyed.
class StoreFile {
public:
    explicit StoreFile(QString path) : m_path(std::move(path)) {}
    const QString &path() const { return m_path; }
    void markUnreadable() { m_unreadable = true; }
    // Returns whether the contents were written.
    bool write(const QByteArray &contents);

private:
    QString m_path;
    bool m_unreadable = false;
};

} // namespace tallowick
