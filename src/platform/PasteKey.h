#pragma once

#include <QString>

namespace tallowick {

// The keystroke that pastes the clipboard in a given window. Terminals keep Ctrl+V for the
// terminal itself (it arrives as the byte 0x16), so they paste with other keys.
enum class PasteKey {
    controlV,      // almost every application
    controlShiftV, // terminal emulators that bind a clipboard paste key
    shiftInsert,   // terminals without one (xterm, rxvt): pastes the PRIMARY selection
};

// The paste key of a window, known by the class part of its WM_CLASS; compared without case.
PasteKey pasteKeyForWindowClass(const QString &className);

} // namespace tallowick
