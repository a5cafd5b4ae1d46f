#pragma once

#include "platform/Beeper.h"

namespace tallowick {

// The X server's bell, rung on Qt's own connection; silent off X11.
class X11Beeper : public Beeper {
public:
    void beep() override;
};

} // namespace tallowick
