#pragma once

#include <QtGlobal>

#include <functional>
#include <optional>

namespace tallowick {

// Names a registered hot key in the events it produces.
struct HotKeyID {
    quint32 signature = 0;
    quint32 id = 0;
};

// One press of a registered hot key.
struct HotKeyEvent {
    HotKeyID identifier;
    // The window system's time of the press, which a window raised in answer may use as the time
    // of the user's action.
    quint32 time = 0;
};

// The desktop's facility for system-wide key combinations. Key codes and modifier masks are the
// portable ones the application names its keys with: key code 9 is V and 49 is Space; the masks
// are Command 0x100, Shift 0x200, Option 0x800 and Control 0x1000. Used on the main thread only.
class HotkeyBackend {
public:
    // A registration's status when the combination was granted.
    static constexpr int noErr = 0;
    // The status when the key, a modifier or the window system is not there to grab with.
    static constexpr int unsupportedErr = -1;

    using Ref = quint64;
    struct Registration {
        // noErr, unsupportedErr, or the window system's own error code for a refused grab.
        int status = noErr;
        std::optional<Ref> ref;
    };
    using EventHandler = std::function<void(const HotKeyEvent &)>;

    virtual ~HotkeyBackend() = default;

    // Grabs the combination system-wide; every press then reaches the event handler with
    // `identifier`. A refused combination leaves nothing grabbed.
    virtual Registration registerHotKey(quint32 keyCode, quint32 modifiers, HotKeyID identifier) = 0;
    virtual void unregisterHotKey(Ref ref) = 0;
    // Receives the presses of every registered combination; an empty handler removes it.
    virtual void setEventHandler(EventHandler handler) = 0;
};

} // namespace tallowick
