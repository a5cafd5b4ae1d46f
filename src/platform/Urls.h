#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace tallowick {

// The text read strictly as a URL; nothing when it is empty or not a valid URL.
std::optional<QUrl> parseUrl(const QString &text);

// The base with a relative path appended under its own path: "https://h/api" and "https://h/api/"
// both give "https://h/api/<relative>". Scheme, host, port and query stay.
QUrl appendingPath(QUrl base, const QString &relative);

} // namespace tallowick
