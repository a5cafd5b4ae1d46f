#pragma once

#include <QString>
#include <QVariant>

namespace tallowick {

// The process-wide settings store: one JSON file under the XDG config folder that keeps the
// types of booleans, numbers, strings, lists, maps and bytes. Every store object reads and
// writes through this one instance, so each sees the others' writes at once. The file is read
// on first use and written whole after every change, on a thread of its own; a file that cannot
// be read or written is logged under "tallowick.files", and one that cannot be read is moved
// aside before anything replaces it.
namespace UserDefaults {

QVariant value(const QString &key, const QVariant &fallback = {});
void setValue(const QString &key, const QVariant &value);
void remove(const QString &key);
bool contains(const QString &key);
// Writes the settings to the file again, and waits until they are written.
void sync();
// Waits until every change so far is in the file: before quitting, and for readers of the file.
void flush();
// Drops the settings held in memory once they are written; the next use reads the file again, as
// a new process would.
void reload();
// The settings file's path.
QString filePath();
// Forgets every key; tests start each case from an empty store.
void clearAll();

} // namespace UserDefaults
} // namespace tallowick
