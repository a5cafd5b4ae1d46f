#pragma once

#include "app/CommandVSender.h"
#include "app/PasteCoordinator.h"
#include "platform/x11/KeySender.h"
#include "platform/x11/X11Pasteboard.h"
#include "support/CountingBeeper.h"

#include <memory>

namespace tallowick::test {

// The paste path on the real desktop: the X11 clipboard and XTest keys, with the beeps counted.
struct DesktopPaster {
    explicit DesktopPaster(FocusControl &focus) : coordinator(*pasteboard, focus, beeper, sender) {}

    std::unique_ptr<Pasteboard> pasteboard = createDesktopPasteboard();
    KeySender keys;
    CommandVSender sender{keys};
    CountingBeeper beeper;
    PasteCoordinator coordinator;
};

} // namespace tallowick::test
