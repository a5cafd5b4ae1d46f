#pragma once

#include <QDBusConnection>
#include <QString>

namespace tallowick {

// Two processes would poll the same clipboard and rewrite the same history files over each other;
// the first to own the bus name is the one that runs.
enum class InstanceClaim { owned, alreadyRunning, noBus };

inline const QString instanceBusName = QStringLiteral("com.tallowick.app");

// Asks the bus for the name without queueing and without letting a later process take it over.
// noBus: no connection, or the bus refused to answer; the caller runs without the guard.
InstanceClaim claimInstanceName(QDBusConnection bus, const QString &name = instanceBusName);

} // namespace tallowick
