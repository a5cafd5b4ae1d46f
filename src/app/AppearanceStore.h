#pragma once

#include <QString>

#include <functional>

namespace tallowick {

// The user's choice of a light or a dark look, kept in the settings and read anew on every call,
// so that every instance over the same key agrees. Main thread only.
class AppearanceStore {
public:
    static inline const QString key = QStringLiteral("AppearanceStore.selected.v1");
    static inline const QString didChangeNotification = QStringLiteral("AppearanceStore.didChange");

    // Stores the look the system shows now (systemLooksDark) when no string is stored yet.
    void ensureInitialValue(const std::function<bool()> &systemLooksDark) const;
    // True unless the stored value is exactly "light".
    bool isDark() const;
    // Stores "dark" or "light", also when unchanged, and posts didChangeNotification.
    void setDark(bool dark) const;
};

} // namespace tallowick
