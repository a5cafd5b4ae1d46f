#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace tallowick {

// The whole content of a file the user named (a copied file, a file clip), only when it is a
// regular file of at most maxBytes. The file is opened without blocking and checked before
// anything is read, so a FIFO or a device can neither stall the program nor feed it without end.
std::optional<QByteArray> readRegularFile(const QString &path, qint64 maxBytes);

} // namespace tallowick
