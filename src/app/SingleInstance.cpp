/*
 * Claims the instance bus name on the given D-Bus connection and maps the outcome to an
 * InstanceClaim, logging a warning in both cases that yield noBus.
 */
#include "app/SingleInstance.h"

#include "platform/Logging.h"

#include <QDBusConnectionInterface>
#include <QDBusReply>

namespace tallowick {

InstanceClaim claimInstanceName(QDBusConnection bus, const QString &name)
{
    // A disconnected bus is treated the same as one without an interface.
    QDBusConnectionInterface *busInterface = bus.isConnected() ? bus.interface() : nullptr;
    if (!busInterface) {
        qCWarning(lcInstance).noquote() << QStringLiteral("tallowick: No session bus; another Tallowick may be running.");
        return InstanceClaim::noBus;
    }
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply = busInterface->registerService(
        name, QDBusConnectionInterface::DontQueueService, QDBusConnectionInterface::DontAllowReplacement);
    if (!reply.isValid()) {
        qCWarning(lcInstance).noquote() << QStringLiteral("tallowick: The session bus did not grant %1: %2")
                                               .arg(name, reply.error().message());
        return InstanceClaim::noBus;
    }
    // Any other valid reply, such as ServiceNotRegistered when another process already holds the
    // name, counts as alreadyRunning.
    return reply.value() == QDBusConnectionInterface::ServiceRegistered ? InstanceClaim::owned
                                                                        : InstanceClaim::alreadyRunning;
}

} // namespace tallowick
