#include "platform/x11/KeySender.h"

#include <QLoggingCategory>

// X11 headers come after every Qt header: their macros clash with Qt's names.
#include "platform/x11/XcbSupport.h"

#include <X11/keysym.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <set>

namespace tallowick {

namespace {

Q_LOGGING_CATEGORY(lcPaste, "tallowick.paste")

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
// with Shift may still hold it, and Ctrl+Shift+V does something else than paste.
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

} // namespace

void KeySender::sendPasteKey()
{
    xcb_connection_t *connection = xcb::qtConnection();
    if (!connection || !hasXTest(connection))
        return;
    // Looked up at every paste: the user may switch layouts at any time.
    const std::unique_ptr<xcb_key_symbols_t, KeySymbolsDeleter> symbols(xcb_key_symbols_alloc(connection));
    const xcb_keycode_t control = symbols ? keycodeOf(symbols.get(), XK_Control_L) : 0;
    const xcb_keycode_t v = symbols ? keycodeOf(symbols.get(), XK_v) : 0;
    if (control == 0 || v == 0) {
        qCWarning(lcPaste) << "No paste keystroke sent: the keyboard layout has no Control or V key";
        return;
    }
    releaseHeldModifiers(connection);
    fakeKey(connection, XCB_KEY_PRESS, control);
    fakeKey(connection, XCB_KEY_PRESS, v);
    fakeKey(connection, XCB_KEY_RELEASE, v);
    fakeKey(connection, XCB_KEY_RELEASE, control);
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
