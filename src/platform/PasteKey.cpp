/*
 * Chooses the paste keystroke for a window from its WM_CLASS class name. The name is checked
 * case-insensitively against two fixed lists of terminal classes: the Shift+Insert list first,
 * then the Ctrl+Shift+V list. Any other name, including an empty one, gets Ctrl+V.
 */
#include "platform/PasteKey.h"

#include <QLatin1StringView>

#include <algorithm>
#include <iterator>

namespace tallowick {

namespace {

// Terminals whose own paste key is Ctrl+Shift+V.
constexpr QLatin1StringView kControlShiftVClasses[] = {
    QLatin1StringView("Gnome-terminal"),
    QLatin1StringView("gnome-terminal-server"),
    QLatin1StringView("kgx"), // GNOME Console
    QLatin1StringView("konsole"),
    QLatin1StringView("Xfce4-terminal"),
    QLatin1StringView("Tilix"),
    QLatin1StringView("Terminator"),
    QLatin1StringView("Alacritty"),
    QLatin1StringView("kitty"),
    QLatin1StringView("org.wezfurlong.wezterm"),
    QLatin1StringView("Sakura"),
    QLatin1StringView("terminology"),
    QLatin1StringView("Mate-terminal"),
    QLatin1StringView("Lxterminal"),
    QLatin1StringView("qterminal"),
    QLatin1StringView("Guake"),
    QLatin1StringView("Tilda"),
    QLatin1StringView("yakuake"),
    QLatin1StringView("Roxterm"),
    QLatin1StringView("cool-retro-term"),
    QLatin1StringView("st-256color"),
};

// Terminals that bind no clipboard paste key; Shift+Insert pastes PRIMARY there.
constexpr QLatin1StringView kShiftInsertClasses[] = {
    QLatin1StringView("XTerm"),
    QLatin1StringView("UXTerm"),
    QLatin1StringView("URxvt"),
    QLatin1StringView("Rxvt"),
};

// The array size is deduced, so either table can grow without changing this helper.
template <std::size_t N>
bool listed(const QLatin1StringView (&classes)[N], const QString &className)
{
    return std::any_of(std::begin(classes), std::end(classes), [&className](QLatin1StringView name) {
        return className.compare(name, Qt::CaseInsensitive) == 0;
    });
}

} // namespace

PasteKey pasteKeyForWindowClass(const QString &className)
{
    // The Shift+Insert list is checked first, so a class that appeared in both lists would paste
    // with Shift+Insert.
    if (listed(kShiftInsertClasses, className))
        return PasteKey::shiftInsert;
    if (listed(kControlShiftVClasses, className))
        return PasteKey::controlShiftV;
    return PasteKey::controlV;
}

} // namespace tallowick
