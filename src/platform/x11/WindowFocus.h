#pragma once

#include <QString>

#include <optional>

namespace tallowick {

// The desktop's active window, seen through Qt's own X connection.
class WindowFocus {
public:
    // The class part of the active window's WM_CLASS, which names its application; nothing when
    // no window is active, the window names no class, or the program does not run on X11.
    std::optional<QString> frontmostApplicationName() const;
};

} // namespace tallowick
