#pragma once

#include <QDBusConnection>
#include <QString>

#include <optional>

namespace tallowick {

inline const QString settingsPortalService = QStringLiteral("org.freedesktop.portal.Desktop");

// The desktop's colour-scheme preference from the freedesktop settings portal: true for dark,
// false for light; nothing when the portal does not answer within timeoutMs, or states no
// preference.
std::optional<bool> portalPrefersDark(QDBusConnection bus, const QString &service = settingsPortalService,
                                      int timeoutMs = 500);

// The look the desktop shows now: the portal's preference, else the application palette's
// lightness, else light.
bool systemLooksDark(QDBusConnection bus = QDBusConnection::sessionBus(),
                     const QString &service = settingsPortalService);

// Applies the look to the whole application, so every window and alert follows it: the Fusion
// style with a light or a dark palette. Needs a QApplication.
void applyAppearance(bool dark);

} // namespace tallowick
