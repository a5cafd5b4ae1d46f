// An X client that owns the CLIPBOARD selection and answers as the tests need, badly on purpose.
//   selectionowner silent                  never answers anything
//   selectionowner targets-only            answers TARGETS (seven types) and never sends data
//   selectionowner serve TARGET FILE [--chunk BYTES] [--delay MS] [--any]
//       offers TARGET with the bytes of FILE; data larger than --chunk goes in INCR pieces of
//       that size, each sent --delay ms after the requestor asked for it; with --any it answers
//       a request for any target with those bytes.
// Prints "owned <steady-clock ns of the copy>" once it owns the selection, and exits when it
// loses it.
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <poll.h>

namespace {

using Clock = std::chrono::steady_clock;

// This is the one connection to the X server. main sets it first, and every helper here uses it.
xcb_connection_t *connection;

// Interns the name, and because only_if_exists is false the server creates the atom when none
// exists. The call blocks for the reply and gives XCB_ATOM_NONE when the request fails.
xcb_atom_t atom(const char *name)
{
    xcb_intern_atom_reply_t *reply =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, false, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t result = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return result;
}

struct Options {
    std::string mode;
    xcb_atom_t target = XCB_ATOM_NONE;
    std::vector<char> data;
    // The default chunk is 1 << 20 = 1048576 bytes. Data of that size or less goes as a single
    // property, and larger data starts INCR.
    size_t chunk = 1 << 20;
    int delayMs = 0;
    bool any = false;
};

// An INCR transfer under way: the next piece goes when the requestor has deleted the last one.
struct Transfer {
    xcb_window_t requestor = XCB_WINDOW_NONE;
    xcb_atom_t property = XCB_ATOM_NONE;
    xcb_atom_t type = XCB_ATOM_NONE;
    size_t sent = 0;
    bool finished = false;
    Clock::time_point sendAt = Clock::time_point::max(); // max: not asked for the next piece yet
};

// Answers the requestor with a SelectionNotify carrying the request's time, selection and target.
// property names where the data lies, or XCB_ATOM_NONE for a refusal.
void notify(const xcb_selection_request_event_t &request, xcb_atom_t property)
{
    xcb_selection_notify_event_t event{};
    event.response_type = XCB_SELECTION_NOTIFY;
    event.time = request.time;
    event.requestor = request.requestor;
    event.selection = request.selection;
    event.target = request.target;
    event.property = property;
    // With an empty event mask, X delivers the event to the client that created the requestor's
    // window, whatever that client listens for.
    xcb_send_event(connection, false, request.requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&event));
}

// Writes the next piece to the requestor's property: at most chunk bytes, starting at sent. When
// all data has gone, size is 0, and that empty property ends the transfer. For example, 2500 bytes
// with --chunk 1000 go as 1000, 1000, 500 and then 0.
void sendPiece(Transfer &transfer, const Options &options)
{
    const size_t size = std::min(options.chunk, options.data.size() - transfer.sent);
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, transfer.requestor, transfer.property, transfer.type, 8,
                        uint32_t(size), options.data.data() + transfer.sent);
    transfer.sent += size;
    transfer.finished = size == 0;
    // The next piece waits until the requestor deletes this one.
    transfer.sendAt = Clock::time_point::max();
}

// An unknown mode, or serve without both TARGET and FILE, prints the usage and exits with 2.
// Unknown options, and --chunk or --delay with no value after them, are ignored.
Options parse(int argc, char **argv)
{
    Options options;
    options.mode = argc > 1 ? argv[1] : "";
    if (options.mode == "serve" && argc > 3) {
        options.target = atom(argv[2]);
        std::ifstream file(argv[3], std::ios::binary);
        // A missing or unreadable file yields no bytes, so serve then offers empty data.
        options.data.assign(std::istreambuf_iterator<char>(file), {});
        for (int i = 4; i < argc; ++i) {
            const std::string argument = argv[i];
            // A value of 0, or text that is not a number, becomes 1, so each piece before the last
            // carries at least one byte.
            if (argument == "--chunk" && i + 1 < argc)
                options.chunk = std::max(1ul, std::strtoul(argv[++i], nullptr, 10));
            else if (argument == "--delay" && i + 1 < argc)
                options.delayMs = std::atoi(argv[++i]);
            else if (argument == "--any")
                options.any = true;
        }
    } else if (options.mode != "silent" && options.mode != "targets-only") {
        std::fprintf(stderr, "usage: selectionowner silent|targets-only|serve TARGET FILE [--chunk N] [--delay MS] [--any]\n");
        std::exit(2);
    }
    return options;
}

} // namespace

int main(int argc, char **argv)
{
    connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection))
        return 1;
    // The options are parsed only after connecting, because serve interns its TARGET as an atom.
    const Options options = parse(argc, argv);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const xcb_atom_t clipboard = atom("CLIPBOARD");
    const xcb_atom_t targets = atom("TARGETS");
    const xcb_atom_t incr = atom("INCR");

    const xcb_window_t window = xcb_generate_id(connection);
    // A 1 × 1 input-only window, never mapped, which serves to own the selection and receive the
    // requests for it.
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    // This time is read before the ownership request, so the printed time is no later than the
    // moment of ownership.
    const auto copiedAt = Clock::now();
    // SetSelectionOwner sends no reply, so ownership is checked by asking the server which window
    // owns CLIPBOARD.
    xcb_set_selection_owner(connection, window, clipboard, XCB_CURRENT_TIME);
    xcb_get_selection_owner_reply_t *owner =
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, clipboard), nullptr);
    const bool owned = owner && owner->owner == window;
    std::free(owner);
    if (!owned)
        return 1;
    std::printf("owned %lld\n", static_cast<long long>(copiedAt.time_since_epoch().count()));
    std::fflush(stdout);

    // TARGETS always comes first. targets-only adds its seven names and serve adds its TARGET,
    // while silent never answers, so its list is never sent.
    std::vector<xcb_atom_t> offered{targets};
    if (options.mode == "targets-only") {
        for (const char *name : {"UTF8_STRING", "text/html", "text/rtf", "image/png", "image/tiff", "image/jpeg",
                                 "application/pdf"})
            offered.push_back(atom(name));
    } else if (options.mode == "serve") {
        offered.push_back(options.target);
    }

    // Only one INCR transfer runs at a time, and a later large request replaces it.
    Transfer transfer;
    while (true) {
        // Handles every queued event without blocking. The program blocks only in poll below.
        while (xcb_generic_event_t *event = xcb_poll_for_event(connection)) {
            // The top bit marks events sent by another client through SendEvent, and masking it
            // handles those like events from the server.
            const uint8_t type = event->response_type & 0x7f;
            if (type == XCB_SELECTION_CLEAR) {
                std::free(event);
                return 0;
            }
            // In silent mode no SelectionNotify ever goes back, not even for TARGETS.
            if (type == XCB_SELECTION_REQUEST && options.mode != "silent") {
                const auto &request = *reinterpret_cast<xcb_selection_request_event_t *>(event);
                if (request.target == targets) {
                    // The TARGETS answer is a list of 32-bit atoms, and every mode except silent
                    // sends it.
                    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, request.requestor, request.property,
                                        XCB_ATOM_ATOM, 32, uint32_t(offered.size()), offered.data());
                    notify(request, request.property);
                } else if (options.mode == "serve" && (request.target == options.target || options.any)) {
                    // With --any, the same bytes go under whatever target was asked for, except
                    // TARGETS, which is handled above. With the default chunk, 1048576 bytes still
                    // go at once, while 1048577 start INCR.
                    if (options.data.size() <= options.chunk) {
                        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, request.requestor, request.property,
                                            request.target, 8, uint32_t(options.data.size()), options.data.data());
                    } else {
                        // The owner has to see the requestor delete the property, so it selects
                        // PropertyNotify on the requestor's window. This replaces any mask this
                        // client set there before.
                        const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
                        xcb_change_window_attributes(connection, request.requestor, XCB_CW_EVENT_MASK, &events);
                        const auto size = uint32_t(options.data.size());
                        // The INCR property holds the total size as a single 32-bit value.
                        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, request.requestor, request.property,
                                            incr, 32, 1, &size);
                        // sent starts at 0, finished at false and sendAt at max, so nothing goes
                        // until the requestor deletes the INCR property. That delete starts the
                        // first piece.
                        transfer = Transfer{request.requestor, request.property, request.target};
                    }
                    // The notify goes only after the property is set, and in the INCR case it
                    // opens the transfer.
                    notify(request, request.property);
                } else if (options.mode == "serve") {
                    // Serve refuses any other target with property None, while targets-only leaves
                    // such a request unanswered.
                    notify(request, XCB_ATOM_NONE);
                }
            } else if (type == XCB_PROPERTY_NOTIFY) {
                const auto &change = *reinterpret_cast<xcb_property_notify_event_t *>(event);
                // Each delete the requestor makes schedules the next piece --delay ms later. Once
                // the empty piece has gone, finished makes any further deletes be ignored.
                if (change.window == transfer.requestor && change.atom == transfer.property
                    && change.state == XCB_PROPERTY_DELETE && !transfer.finished)
                    transfer.sendAt = Clock::now() + std::chrono::milliseconds(options.delayMs);
            }
            std::free(event);
        }
        // This is also checked after a poll that timed out, so a delayed piece is sent when it
        // falls due even if no event arrives.
        if (Clock::now() >= transfer.sendAt)
            sendPiece(transfer, options);
        xcb_flush(connection);
        if (xcb_connection_has_error(connection))
            return 1;
        // poll waits without limit when no piece is pending. Otherwise it waits until the piece is
        // due, rounded up to whole milliseconds so it does not wake early; a due time already past
        // gives 0.
        int timeout = -1;
        if (transfer.sendAt != Clock::time_point::max()) {
            timeout = int(std::max<long long>(
                0, std::chrono::ceil<std::chrono::milliseconds>(transfer.sendAt - Clock::now()).count()));
        }
        pollfd fd{xcb_get_file_descriptor(connection), POLLIN, 0};
        // Wakes on data from the server or at the timeout, and the loop then looks again at both
        // the events and the due time.
        poll(&fd, 1, timeout);
    }
}
