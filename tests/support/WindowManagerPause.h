#pragma once

#include <sys/types.h>

namespace tallowick::test {

// Stops the test desktop's window manager (the openbox whose DISPLAY is this test's) for its
// lifetime: windows asked to map stay unmapped and nobody is given the keyboard until it ends,
// as when the window manager falls behind on a loaded machine.
class WindowManagerPause {
public:
    WindowManagerPause();
    ~WindowManagerPause();
    WindowManagerPause(const WindowManagerPause &) = delete;
    WindowManagerPause &operator=(const WindowManagerPause &) = delete;

    // False when no window manager of this display was found.
    bool isPaused() const { return m_pid > 0; }

private:
    pid_t m_pid = -1;
};

} // namespace tallowick::test
