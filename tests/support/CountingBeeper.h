#pragma once

#include "platform/Beeper.h"

namespace tallowick::test {

// Counts beeps instead of sounding them, so a test can tell a refused action from a silent one.
class CountingBeeper : public Beeper {
public:
    void beep() override { ++count; }
    int count = 0;
};

} // namespace tallowick::test
