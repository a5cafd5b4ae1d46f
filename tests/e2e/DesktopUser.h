#pragma once

#include <QList>
#include <QPoint>
#include <QRect>
#include <QString>

#include <optional>

struct xcb_connection_t;
struct _XCBKeySymbols;

namespace tallowick::test {

// The user's side of the X desktop, on a connection of its own: which program has the keyboard,
// where windows and the pointer are, the keys it presses (XTest) and whether a key combination is
// still free to grab. Keys are X keysyms; modifiers are X modifier masks.
class DesktopUser {
public:
    DesktopUser();
    ~DesktopUser();
    DesktopUser(const DesktopUser &) = delete;
    DesktopUser &operator=(const DesktopUser &) = delete;

    bool isConnected() const { return m_connection != nullptr; }

    // The top-level window that has the keyboard focus (the first one up from the focus window
    // that names its process), or 0.
    quint32 focusWindow() const;
    // The window the window manager names active (_NET_ACTIVE_WINDOW), where programs learn that
    // the user works; it follows the keyboard focus a moment later.
    quint32 activeWindow() const;
    // The process that owns a window (_NET_WM_PID), or nothing.
    std::optional<qint64> pidOf(quint32 window) const;
    // Whether a window of that process has the keyboard focus.
    bool keyboardIsWith(qint64 pid) const;
    // The window's rectangle on the screen.
    std::optional<QRect> geometry(quint32 window) const;
    QString title(quint32 window) const;
    // How many bytes of icon the window hands the window manager and task bars (_NET_WM_ICON):
    // each size it has as width, height and pixels, 32 bits each.
    std::optional<int> iconBytes(quint32 window) const;
    // The mapped windows of a process, anywhere in the window tree except inside another
    // program's windows.
    QList<quint32> visibleWindowsOf(qint64 pid) const;
    // The mapped windows of a process that another program's window holds: its docked tray icon.
    QList<quint32> embeddedWindowsOf(qint64 pid) const;

    QPoint pointer() const;
    void movePointer(QPoint to);
    // The button goes down and up where the pointer is; returns once the server has taken it.
    void click(quint8 button);
    bool isNumLockOn() const;

    // Presses the keys in order and releases them in reverse, like a chord; returns once the
    // server has taken them.
    void pressChord(const QList<quint32> &keysyms);
    // Whether the key with these modifiers can be grabbed on the root window, that is, no other
    // program holds it. A successful grab is given back in the same batch of requests.
    bool canGrab(quint32 keysym, quint16 modifiers);
    // Whether another program holds the whole keyboard (an open menu does), asked the same way: a
    // grab of its own that succeeds is given back in the same batch of requests.
    bool keyboardHeldByAnother();

private:
    QList<quint32> mappedWindowsOf(qint64 pid, bool embedded) const;
    quint8 keycode(quint32 keysym) const;
    quint16 numLockMask() const;
    void sync() const;

    xcb_connection_t *m_connection = nullptr;
    _XCBKeySymbols *m_symbols = nullptr;
    quint32 m_root = 0;
};

// The keysyms the tests press.
namespace keysym {
inline constexpr quint32 shift = 0xffe1, control = 0xffe3, alt = 0xffe9, super = 0xffeb, numLock = 0xff7f,
                         enter = 0xff0d, escape = 0xff1b, up = 0xff52, space = 0x20, h = 0x68, q = 0x71, v = 0x76,
                         y = 0x79;
}

} // namespace tallowick::test
