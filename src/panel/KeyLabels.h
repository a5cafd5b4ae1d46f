#pragma once

#include <QString>

namespace tallowick {

// Key glyphs in our texts name the keys as Qt names them on every platform; on Linux the user
// reads the real key names. Every character that is not a modifier glyph stays as it is.

// In-app keys: ⌘ is Ctrl, ⌃ is Super, ⌥ is Alt, ⇧ is Shift ("Submit (⌘⏎)" reads "Submit (Ctrl+⏎)").
QString inAppKeyLabel(const QString &text);

// Global hot keys use the physical keys: ⌃ is Ctrl, ⌘ is Super ("⌃⌘Space" reads "Ctrl+Super+Space").
QString hotKeyLabel(const QString &text);

} // namespace tallowick
