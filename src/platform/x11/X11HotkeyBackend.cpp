/*
 * Turns portable hot-key combinations into passive grabs of X key codes and modifier masks on the
 * root window, and turns the matching key events back into hot-key events. registerHotKey resolves
 * a combination through the Keyboard's key-symbol table and modifier map, grabs it once per lock
 * variant and stores it under a new Ref. The native event filter matches presses and releases
 * against the stored grabs and holds back auto-repeat through each grab's held flag and last
 * release time. A keyboard mapping change reloads both tables and grabs every combination again,
 * so each Grab keeps its portable form beside its resolved X form.
 */
#include "platform/x11/X11HotkeyBackend.h"

#include "platform/Logging.h"

#include <QCoreApplication>

// X11 headers come after every Qt header: their macros clash with Qt's names.
#include "platform/x11/XcbSupport.h"

#include <X11/keysym.h>
#include <xcb/xcb_keysyms.h>

#include <algorithm>
#include <initializer_list>

namespace tallowick {

namespace {

// Portable modifier bits of a combination: resolve refuses any other bit and maps each of these
// four to an X modifier mask.
constexpr quint32 kCommand = 0x100;
constexpr quint32 kShift = 0x200;
constexpr quint32 kOption = 0x800;
constexpr quint32 kControl = 0x1000;

using xcb::Reply;

// Only these two portable key codes have a keysym; any other gives nothing, so resolve fails and
// registerHotKey reports unsupportedErr.
std::optional<xcb_keysym_t> keysymOf(quint32 keyCode)
{
    switch (keyCode) {
    case 9: return XK_v;
    case 49: return XK_space;
    default: return std::nullopt;
    }
}

} // namespace

// Shared by every grab. Without an X connection all members stay empty and the backend's methods
// return early or report unsupportedErr.
struct X11HotkeyBackend::Keyboard {
    xcb_connection_t *connection = nullptr;
    xcb_window_t root = XCB_WINDOW_NONE;
    xcb_key_symbols_t *symbols = nullptr;
    // The X modifier bits that carry these keys on this server; 0 when no modifier does.
    quint16 alt = 0;
    quint16 super = 0;
    quint16 numLock = 0;

    // The table exists only when the constructor found a connection.
    ~Keyboard()
    {
        if (symbols)
            xcb_key_symbols_free(symbols);
    }

    // Walks the key-code list the library returns, which ends at XCB_NO_SYMBOL, and keeps a code
    // listed more than once only once. The result is empty when the lookup fails or no key
    // produces the keysym.
    std::vector<quint8> keycodesOf(xcb_keysym_t keysym) const
    {
        std::vector<quint8> keycodes;
        const Reply<xcb_keycode_t> codes(xcb_key_symbols_get_keycode(symbols, keysym));
        for (const xcb_keycode_t *code = codes.get(); code && *code != XCB_NO_SYMBOL; ++code) {
            if (std::find(keycodes.begin(), keycodes.end(), *code) == keycodes.end())
                keycodes.push_back(*code);
        }
        return keycodes;
    }

    // Finds, for each set of keysyms, the first of the eight modifier rows that holds a key code
    // producing one of them, and takes that row's bit: Num_Lock found in row 4 gives 1 << 4 =
    // 0x10. When the request fails, all three masks become 0.
    void readModifierMapping()
    {
        const Reply<xcb_get_modifier_mapping_reply_t> reply(xcb_get_modifier_mapping_reply(
            connection, xcb_get_modifier_mapping(connection), nullptr));
        const auto maskOf = [&](std::initializer_list<xcb_keysym_t> keysyms) -> quint16 {
            if (!reply)
                return 0;
            const xcb_keycode_t *map = xcb_get_modifier_mapping_keycodes(reply.get());
            // Each row is keycodes_per_modifier slots long, so row n starts at n times that count.
            const int perModifier = reply->keycodes_per_modifier;
            for (const xcb_keysym_t keysym : keysyms) {
                for (const quint8 keycode : keycodesOf(keysym)) {
                    for (int modifier = 0; modifier < 8; ++modifier) {
                        const xcb_keycode_t *row = map + modifier * perModifier;
                        if (std::find(row, row + perModifier, keycode) != row + perModifier)
                            return quint16(1u << modifier);
                    }
                }
            }
            return 0;
        };
        alt = maskOf({XK_Alt_L, XK_Alt_R});
        super = maskOf({XK_Super_L, XK_Super_R});
        numLock = maskOf({XK_Num_Lock});
    }

    // The modifiers a grabbed combination is told apart by; locks and groups do not count.
    quint16 relevantMask() const
    {
        // An Alt or Super the server carries on no modifier is 0 here and so adds nothing.
        return quint16(XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | alt | super);
    }

    // X matches a grab's modifiers exactly, so each lock state needs a grab of its own: none and
    // CapsLock, and when NumLock sits on a modifier other than Lock, NumLock and both together,
    // giving two or four variants.
    std::vector<quint16> lockVariants() const
    {
        std::vector<quint16> variants{0, XCB_MOD_MASK_LOCK};
        if (numLock != 0 && numLock != XCB_MOD_MASK_LOCK) {
            variants.push_back(numLock);
            variants.push_back(quint16(numLock | XCB_MOD_MASK_LOCK));
        }
        return variants;
    }
};

// The filter is installed only after the key symbols and modifier map are read, so no key event is
// matched against empty tables. Without a connection no filter is installed.
X11HotkeyBackend::X11HotkeyBackend() : m_keyboard(std::make_unique<Keyboard>())
{
    xcb_connection_t *connection = xcb::qtConnection();
    if (!connection)
        return;
    m_keyboard->connection = connection;
    m_keyboard->root = xcb::rootWindow(connection);
    m_keyboard->symbols = xcb_key_symbols_alloc(connection);
    m_keyboard->readModifierMapping();
    QCoreApplication::instance()->installNativeEventFilter(this);
}

// The filter goes first, so no event arrives while the grabs are released.
X11HotkeyBackend::~X11HotkeyBackend()
{
    if (!m_keyboard->connection)
        return;
    QCoreApplication::instance()->removeNativeEventFilter(this);
    for (auto &[ref, grab] : m_grabs)
        ungrab(grab);
}

// Nothing is stored when resolving or grabbing fails; a refused grab returns the X error code of
// the first refusal.
HotkeyBackend::Registration X11HotkeyBackend::registerHotKey(quint32 keyCode, quint32 modifiers,
                                                             HotKeyID identifier)
{
    Grab combination{keyCode, modifiers, identifier};
    if (!m_keyboard->connection || !resolve(combination))
        return {unsupportedErr, std::nullopt};
    if (const int status = grab(combination); status != noErr)
        return {status, std::nullopt};
    // Refs start at 1 and are not reused within the object's life.
    const Ref ref = ++m_nextRef;
    m_grabs.emplace(ref, std::move(combination));
    return {noErr, ref};
}

void X11HotkeyBackend::unregisterHotKey(Ref ref)
{
    const auto it = m_grabs.find(ref);
    if (it == m_grabs.end())
        return;
    ungrab(it->second);
    m_grabs.erase(it);
}

void X11HotkeyBackend::setEventHandler(EventHandler handler)
{
    m_handler = std::move(handler);
}

// Fails on an unknown key, a modifier bit outside the four, a modifier the server carries on no X
// modifier, or a keysym on no key. kShift | kControl gives XCB_MOD_MASK_SHIFT |
// XCB_MOD_MASK_CONTROL.
bool X11HotkeyBackend::resolve(Grab &grab) const
{
    const Keyboard &keyboard = *m_keyboard;
    const std::optional<xcb_keysym_t> keysym = keysymOf(grab.keyCode);
    if (!keysym || (grab.modifiers & ~(kCommand | kShift | kOption | kControl)) != 0)
        return false;
    grab.keycodes = keyboard.keycodesOf(*keysym);
    grab.mask = 0;
    const std::pair<quint32, quint16> modifiers[] = {
        {kCommand, keyboard.super},
        {kShift, XCB_MOD_MASK_SHIFT},
        {kOption, keyboard.alt},
        {kControl, XCB_MOD_MASK_CONTROL},
    };
    for (const auto &[portable, x11] : modifiers) {
        if (grab.modifiers & portable) {
            if (x11 == 0)
                return false;
            grab.mask |= x11;
        }
    }
    return !grab.keycodes.empty();
}

// Every request is sent before the first check, so the checks wait on answers already on their way
// rather than one round trip each. One key code under four lock variants gives four requests.
int X11HotkeyBackend::grab(Grab &grab)
{
    xcb_connection_t *connection = m_keyboard->connection;
    struct Request {
        xcb_void_cookie_t cookie;
        quint8 keycode;
        quint16 modifiers;
    };
    std::vector<Request> requests;
    for (const quint8 keycode : grab.keycodes) {
        for (const quint16 lock : m_keyboard->lockVariants()) {
            const auto modifiers = quint16(grab.mask | lock);
            requests.push_back({xcb_grab_key_checked(connection, true, m_keyboard->root, modifiers, keycode,
                                                     XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
                                keycode, modifiers});
        }
    }
    // The server answers a grab only with an error; each check waits for it or its absence.
    int status = noErr;
    for (const Request &request : requests) {
        if (const Reply<xcb_generic_error_t> error(xcb_request_check(connection, request.cookie)); error) {
            // Only the first error code becomes the status; later refusals are still not recorded
            // as granted.
            if (status == noErr)
                status = error->error_code;
        } else {
            grab.granted.emplace_back(request.keycode, request.modifiers);
        }
    }
    // Releases the grabs already granted, so a combination is held whole or not at all.
    if (status != noErr)
        ungrab(grab);
    return status;
}

// Only grants the server accepted are undone. The flush sends them now rather than with some later
// request, and clearing held keeps an old press from marking the next one as a repeat.
void X11HotkeyBackend::ungrab(Grab &grab)
{
    for (const auto &[keycode, modifiers] : grab.granted)
        xcb_ungrab_key(m_keyboard->connection, keycode, m_keyboard->root, modifiers);
    xcb_flush(m_keyboard->connection);
    grab.granted.clear();
    grab.held = false;
}

bool X11HotkeyBackend::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    // Returning true keeps the event from Qt; only key events of a grabbed combination are kept
    // back.
    if (eventType != "xcb_generic_event_t")
        return false;
    auto *event = static_cast<xcb_generic_event_t *>(message);
    // The top bit marks an event another client sent; masking it handles such events like the
    // server's own.
    switch (event->response_type & ~0x80) {
    case XCB_KEY_PRESS: {
        const auto *press = static_cast<xcb_key_press_event_t *>(message);
        return keyPressed(press->detail, press->state, press->time);
    }
    case XCB_KEY_RELEASE: {
        const auto *release = static_cast<xcb_key_release_event_t *>(message);
        return keyReleased(release->detail, release->time);
    }
    case XCB_MAPPING_NOTIFY:
        mappingChanged(message);
        return false; // Qt keeps its own keyboard map up to date from the same event
    default:
        return false;
    }
}

// The state also carries lock and pointer-button bits; masking to the relevant modifiers lets a
// press under CapsLock match: Control|Lock gives Control, which equals a Control grab's mask. A
// combination left without grants is skipped, and the first match ends the search.
bool X11HotkeyBackend::keyPressed(quint8 keycode, quint16 state, quint32 time)
{
    const auto pressed = quint16(state & m_keyboard->relevantMask());
    for (auto &[ref, grab] : m_grabs) {
        if (grab.granted.empty() || grab.mask != pressed
            || std::find(grab.keycodes.begin(), grab.keycodes.end(), keycode) == grab.keycodes.end())
            continue;
        // A key held down repeats its press: without a release in between where the connection
        // asked for detectable auto-repeat, else after a release at the very same server time.
        if (grab.held || grab.releasedAt == time) {
            // A repeat is swallowed without calling the handler.
            grab.held = true;
            return true;
        }
        grab.held = true;
        if (m_handler)
            m_handler(HotKeyEvent{grab.identifier, time});
        return true;
    }
    return false;
}

// Ends the held state of every grab on this key code, whatever modifiers are still down, since the
// modifiers may be let go first. Releases of keys no grab holds pass on to Qt.
bool X11HotkeyBackend::keyReleased(quint8 keycode, quint32 time)
{
    bool ours = false;
    for (auto &[ref, grab] : m_grabs) {
        const bool ofThisKey =
            std::find(grab.keycodes.begin(), grab.keycodes.end(), keycode) != grab.keycodes.end();
        if (grab.held && ofThisKey) {
            grab.held = false;
            grab.releasedAt = time;
            ours = true;
        }
    }
    return ours;
}

// Pointer mapping changes move no keys and are ignored. The modifier map is read again before any
// resolve, since resolve takes Alt and Super from it.
void X11HotkeyBackend::mappingChanged(void *message)
{
    auto *event = static_cast<xcb_mapping_notify_event_t *>(message);
    if (event->request == XCB_MAPPING_POINTER)
        return;
    xcb_refresh_keyboard_mapping(m_keyboard->symbols, event);
    m_keyboard->readModifierMapping();
    // The keys or modifiers of a combination may have moved: grab each again where it now is.
    for (auto &[ref, combination] : m_grabs) {
        // Ungrabs before resolving: resolve replaces keycodes, while ungrab needs the old granted
        // list. A combination that fails keeps its Ref but holds no grants, so keyPressed skips it
        // until a later mapping change grabs it.
        ungrab(combination);
        if (!resolve(combination) || grab(combination) != noErr)
            qCWarning(lcHotkeys).noquote()
                << QStringLiteral("Hot key not grabbed again after a keyboard mapping change "
                                  "(keyCode=%1, modifiers=%2)")
                       .arg(combination.keyCode)
                       .arg(combination.modifiers);
    }
}

} // namespace tallowick
