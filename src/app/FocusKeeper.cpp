/*
 * Records the active application as the paste target, but never one of this program's own windows.
 */
#include "app/FocusKeeper.h"

namespace tallowick {

void FocusKeeper::recordFrontmost()
{
    const std::optional<AppHandle> frontmost = m_focus.frontmostApplication();
    if (frontmost && m_focus.isOwnWindow(*frontmost))
        return;
    m_previousApp = frontmost;
}

} // namespace tallowick
