#pragma once

#include "platform/AppHandle.h"
#include "platform/FocusControl.h"

#include <optional>

namespace tallowick {

// Remembers the application the user worked in when the panel or the quick-paste list opened:
// answers and clips are pasted there. Main thread only.
class FocusKeeper {
public:
    explicit FocusKeeper(FocusControl &focus) : m_focus(focus) {}

    // Records the active application. When that is one of our own windows (the hot key pressed
    // again over the open panel, or held down), the earlier target stays: pasting into our own
    // input would lose the answer.
    void recordFrontmost();
    std::optional<AppHandle> previousApp() const { return m_previousApp; }

private:
    FocusControl &m_focus;
    std::optional<AppHandle> m_previousApp;
};

} // namespace tallowick
