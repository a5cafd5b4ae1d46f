#pragma once

#include "platform/HotkeyBackend.h"

#include <QObject>

#include <functional>
#include <map>

namespace tallowick {

// The three system-wide key combinations: registers them with the desktop and turns a press into
// a call of one of three callbacks on a later turn of the main loop. Main thread only; the
// backend must outlive the manager.
class HotkeyManager : public QObject {
    Q_OBJECT
public:
    // Takes the window system's time of the press, so that a window raised in answer can claim
    // the keyboard.
    using Callback = std::function<void(quint32 pressTime)>;

    static constexpr quint32 signature = 0x4D54484B; // 'MTHK'

    explicit HotkeyManager(HotkeyBackend &backend, QObject *parent = nullptr);
    ~HotkeyManager() override;

    Callback onCtrlOptionV;      // id 1
    Callback onCommandShiftV;    // id 2
    Callback onCtrlCommandSpace; // id 3

    bool hasEventHandler() const { return m_eventHandlerInstalled; }
    void installEventHandler();

    // Registers one hot key under `id`, replacing an earlier registration of the same id. A
    // refused registration is logged and leaves the key unregistered.
    void registerHotKey(quint32 keyCode, quint32 modifiers, quint32 id);

private:
    void hotKeyEventHandler(const HotKeyEvent &event);

    HotkeyBackend &m_backend;
    bool m_eventHandlerInstalled = false;
    std::map<quint32, HotkeyBackend::Ref> m_hotKeyRefs;
};

// The body of every hot-key callback the application installs: unless `owner` is gone, runs
// `action` on the next turn of the main loop, so the event that led here finishes first.
void dispatchHotkeyAction(QObject *owner, std::function<void()> action);

} // namespace tallowick
