#pragma once

#include <QString>

namespace tallowick {

// The application's reverse-DNS identifier: the secret store's service names and the D-Bus
// interface are made from it.
inline const QString bundleIdentifier = QStringLiteral("com.tallowick.app");

} // namespace tallowick
