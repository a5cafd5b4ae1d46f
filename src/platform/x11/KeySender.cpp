#include "platform/x11/KeySender.h"

#include "platform/Logging.h"

// X11 headers come after every Qt header: their macros clash with Qt's names.
#include "platform/x11/XcbSupport.h"

#include <X11/keysym.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <vector>

namespace tallowick {

namespace {

using xcb::Reply;

struct KeySymbolsDeleter {
    void operator()(xcb_key_symbols_t *symbols) const { xcb_key_symbols_free(symbols); }
};

bool hasXTest(xcb_connection_t *connection)
{
    const xcb_query_extension_reply_t *extension = xcb_get_extension_data(connection, &xcb_test_id);
    return extension && extension->present;
}

// The key that types keysym in the current layout, 0 when no key does.
xcb_keycode_t keycodeOf(xcb_key_symbols_t *symbols, xcb_keysym_t keysym)
{
    const Reply<xcb_keycode_t> codes(xcb_key_symbols_get_keycode(symbols, keysym));
    return codes ? codes.get()[0] : xcb_keycode_t(XCB_NO_SYMBOL);
}

void fakeKey(xcb_connection_t *connection, uint8_t type, xcb_keycode_t key)
{
    xcb_test_fake_input(connection, type, key, XCB_CURRENT_TIME, XCB_WINDOW_NONE, 0, 0, 0);
}

// Releases every key bound to a modifier that is down right now: a user who pressed a hot key
// with Alt may still hold it, and Ctrl+Alt+V pastes nothing.
void releaseHeldModifiers(xcb_connection_t *connection)
{
    const Reply<xcb_get_modifier_mapping_reply_t> mapping(
        xcb_get_modifier_mapping_reply(connection, xcb_get_modifier_mapping(connection), nullptr));
    const Reply<xcb_query_keymap_reply_t> keymap(
        xcb_query_keymap_reply(connection, xcb_query_keymap(connection), nullptr));
    if (!mapping || !keymap)
        return;
    const xcb_keycode_t *codes = xcb_get_modifier_mapping_keycodes(mapping.get());
    const int count = xcb_get_modifier_mapping_keycodes_length(mapping.get());
    std::set<xcb_keycode_t> held;
    for (int i = 0; i < count; ++i) {
        const xcb_keycode_t code = codes[i];
        if (code != 0 && (keymap->keys[code / 8] & (1 << (code % 8))))
            held.insert(code);
    }
    for (const xcb_keycode_t code : held)
        fakeKey(connection, XCB_KEY_RELEASE, code);
}

// The modifiers pressed in this order, then the key.
struct Keystroke {
    std::vector<xcb_keysym_t> modifiers;
    xcb_keysym_t key;
};

Keystroke keystrokeFor(PasteKey key)
{
    switch (key) {
    case PasteKey::controlShiftV:
        return {{XK_Control_L, XK_Shift_L}, XK_v};
    case PasteKey::shiftInsert:
        return {{XK_Shift_L}, XK_Insert};
    case PasteKey::controlV:
        break;
    }
    return {{XK_Control_L}, XK_v};
}

} // namespace

void KeySender::sendPasteKey(PasteKey key)
{
    xcb_connection_t *connection = xcb::qtConnection();
    if (!connection || !hasXTest(connection))
        return;
    // Looked up at every paste: the user may switch layouts at any time.
    const std::unique_ptr<xcb_key_symbols_t, KeySymbolsDeleter> symbols(xcb_key_symbols_alloc(connection));
    const Keystroke keystroke = keystrokeFor(key);
    std::vector<xcb_keycode_t> modifiers;
    for (const xcb_keysym_t modifier : keystroke.modifiers)
        modifiers.push_back(symbols ? keycodeOf(symbols.get(), modifier) : 0);
    const xcb_keycode_t code = symbols ? keycodeOf(symbols.get(), keystroke.key) : 0;
    if (code == 0 || std::count(modifiers.begin(), modifiers.end(), xcb_keycode_t(0)) > 0) {
        qCWarning(lcPaste) << "No paste keystroke sent: the keyboard layout lacks one of its keys";
        return;
    }
    releaseHeldModifiers(connection);
    for (const xcb_keycode_t modifier : modifiers)
        fakeKey(connection, XCB_KEY_PRESS, modifier);
    fakeKey(connection, XCB_KEY_PRESS, code);
    fakeKey(connection, XCB_KEY_RELEASE, code);
    for (auto modifier = modifiers.rbegin(); modifier != modifiers.rend(); ++modifier)
        fakeKey(connection, XCB_KEY_RELEASE, *modifier);
    xcb_flush(connection);
}

bool KeySender::isTrusted() const
{
    xcb_connection_t *connection = xcb::qtConnection();
    return connection && hasXTest(connection);
}

QString KeySender::pasteKeyName() const
{
    return QStringLiteral("Ctrl+V");
}

} // namespace tallowick
