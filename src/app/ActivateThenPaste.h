#pragma once

#include "platform/AppHandle.h"
#include "platform/Beeper.h"
#include "platform/FocusControl.h"

#include <QObject>

#include <functional>

namespace tallowick {

// Brings target back to the front and runs paste only once target is confirmed active: a paste
// keystroke sent to whatever window happens to be active would land in the wrong place. When
// target is one of this program's own windows or does not become active, nothing is pasted (the
// text stays on the clipboard), the miss is logged and the beeper sounds. done, when given, learns
// whether paste ran; neither runs once context is gone. focus and beeper must outlive context.
void activateThenPaste(FocusControl &focus, Beeper &beeper, const AppHandle &target, QObject *context,
                       std::function<void()> paste, std::function<void(bool pasted)> done = {});

} // namespace tallowick
