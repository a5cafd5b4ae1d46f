#pragma once

#include <QString>
#include <QUrl>

namespace tallowick {

// The base with a relative path appended under its own path: "https://h/api" and "https://h/api/"
// both give "https://h/api/<relative>". Scheme, host, port and query stay.
QUrl appendingPath(QUrl base, const QString &relative);

} // namespace tallowick
