#pragma once

namespace tallowick {

// The system beep that sounds when there is nothing to show or an action is refused. Injected,
// so that tests can count beeps and the desktop backend stays out of the logic that beeps.
class Beeper {
public:
    virtual ~Beeper() = default;
    virtual void beep() = 0;
};

} // namespace tallowick
