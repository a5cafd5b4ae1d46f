/*
 * Stores the light-or-dark choice as a string under one user-defaults key, seeds it once from the
 * system's look and announces each change.
 */
#include "app/AppearanceStore.h"

#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"

#include <optional>

namespace tallowick {

namespace {

const QString light = QStringLiteral("light");
const QString dark = QStringLiteral("dark");

// A value of another type (a date, a list) counts as absent.
std::optional<QString> storedString(const QString &key)
{
    const QVariant value = UserDefaults::value(key);
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

} // namespace

void AppearanceStore::ensureInitialValue(const std::function<bool()> &systemLooksDark) const
{
    if (storedString(key))
        return;
    // Runs only while nothing, or a non-string, is stored.
    UserDefaults::setValue(key, systemLooksDark() ? dark : light);
}

bool AppearanceStore::isDark() const
{
    // Anything but exactly "light", including an absent value, reads as dark.
    return storedString(key) != light;
}

void AppearanceStore::setDark(bool isDark) const
{
    UserDefaults::setValue(key, isDark ? dark : light);
    // Posted after the store, so observers read the new value.
    NotificationCenter::instance().post(didChangeNotification);
}

} // namespace tallowick
