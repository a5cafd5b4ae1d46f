#pragma once

#include "platform/HotkeyBackend.h"

#include <QAbstractNativeEventFilter>

#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace tallowick {

// Hot keys as passive key grabs on the root window, over Qt's own X connection. A combination is
// grabbed once for each state of CapsLock and NumLock, so it works whatever lock is on; the X
// modifiers that carry Alt, Super and NumLock are read from the server. Only presses and
// releases of the grabbed combinations are looked at; every other key is left alone. Lives within
// the application object's lifetime, whose X connection it uses.
class X11HotkeyBackend : public HotkeyBackend, private QAbstractNativeEventFilter {
public:
    X11HotkeyBackend();
    ~X11HotkeyBackend() override;
    X11HotkeyBackend(const X11HotkeyBackend &) = delete;
    X11HotkeyBackend &operator=(const X11HotkeyBackend &) = delete;

    Registration registerHotKey(quint32 keyCode, quint32 modifiers, HotKeyID identifier) override;
    void unregisterHotKey(Ref ref) override;
    void setEventHandler(EventHandler handler) override;

private:
    struct Grab {
        quint32 keyCode = 0;
        quint32 modifiers = 0;
        HotKeyID identifier;
        std::vector<quint8> keycodes; // the X key codes that produce the key
        quint16 mask = 0;             // the X modifiers of the combination
        std::vector<std::pair<quint8, quint16>> granted; // key code and modifiers of each grab held
        bool held = false;            // pressed and not yet released: later presses are auto-repeat
        std::optional<quint32> releasedAt; // server time of the last release
    };
    struct Keyboard;

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;
    bool keyPressed(quint8 keycode, quint16 state, quint32 time);
    bool keyReleased(quint8 keycode, quint32 time);
    void mappingChanged(void *event);

    // Fills in the X key codes and modifiers of the combination; false when it has none.
    bool resolve(Grab &grab) const;
    // Grabs every lock variant, keeping all or none; returns the status of the first refusal.
    int grab(Grab &grab);
    void ungrab(Grab &grab);

    std::unique_ptr<Keyboard> m_keyboard;
    std::map<Ref, Grab> m_grabs;
    Ref m_nextRef = 0;
    EventHandler m_handler;
};

} // namespace tallowick
