/*
 * Reads each new owner's CLIPBOARD contents on a thread of its own, over a connection of its own,
 * and hands the item handler each complete item, or nothing when the clipboard has no owner or its
 * item has no representation. XFixes reports owner changes; for each, the session creates a hidden
 * window, asks the owner for TARGETS, then converts each wanted target in turn into a property on
 * that window, following INCR transfers piece by piece. A read ends once every wanted target is
 * answered, when the owner changes, or when its time budget runs out. Only the stop flag and the
 * eventfd cross threads; the destructor stops and joins the thread before the session goes.
 */
#include "platform/x11/X11SelectionReader.h"

#include "platform/Logging.h"
#include "platform/PasteboardTypes.h"
#include "platform/x11/SelectionTargets.h"

#include <QHash>

// X11 headers come after every Qt header: their macros clash with Qt's names.
#include "platform/x11/XcbSupport.h"

#include <xcb/xfixes.h>

#include <atomic>
#include <deque>
#include <vector>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace tallowick {

namespace {

using Clock = std::chrono::steady_clock;
using xcb::Reply;
using Event = Reply<xcb_generic_event_t>;

// GetProperty counts length in 32-bit units: the largest count that still fits in 32 bits once
// multiplied by four, so one request takes a property whole.
constexpr uint32_t kWholeProperty = UINT32_MAX / 4;

struct Property {
    xcb_atom_t type = XCB_ATOM_NONE;
    QByteArray data;
};

} // namespace

// Everything the reader's thread touches. Only the stop flag and the wake-up descriptor are
// shared with the thread that owns the reader.
class X11SelectionReader::Session {
public:
    // A non-blocking eventfd keeps requestStop's write from ever blocking; when eventfd fails,
    // m_wake is negative and watch refuses the session.
    Session(xcb_connection_t *connection, ItemHandler handler, SelectionReadBudget budget)
        : m_connection(connection), m_handler(std::move(handler)), m_budget(budget),
          m_wake(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
    {
    }
    // The session owns the connection start made for it, also when watch failed.
    ~Session()
    {
        if (m_wake >= 0)
            close(m_wake);
        xcb_disconnect(m_connection);
    }

    // False when the server cannot report clipboard changes.
    bool watch();
    void run();
    // The flag is set before the write, so the thread, woken out of poll, sees it when run's loop
    // next tests it; the write's result is not needed.
    void requestStop()
    {
        m_stop = true;
        const uint64_t one = 1;
        [[maybe_unused]] const auto written = write(m_wake, &one, sizeof one);
    }

private:
    // One read: one owner, one selection time, one window of ours that receives the data.
    struct Read {
        xcb_window_t window = XCB_WINDOW_NONE;
        xcb_window_t owner = XCB_WINDOW_NONE;
        // The owner's selection time, sent with every conversion of this read.
        xcb_timestamp_t time = XCB_CURRENT_TIME;
        Clock::time_point started;
        // Moves on each answer; deadline measures the silence budget from it.
        Clock::time_point lastAnswer;
        xcb_atom_t converting = XCB_ATOM_NONE; // the target asked for
        QList<SelectionTarget> wanted;
        QHash<QByteArray, xcb_atom_t> offered; // target names and atoms from TARGETS
        qsizetype next = 0;                    // the index in wanted of the target asked for
        bool incremental = false;              // an INCR transfer of the target is under way
        Property received; // the pieces so far
        PasteboardItem item;
    };

    Event nextEvent();
    void handle(const xcb_generic_event_t &event);
    void ownerChanged(xcb_window_t owner, xcb_timestamp_t time);
    void convert(xcb_atom_t target);
    void converted(xcb_atom_t property);
    void incrementReceived();
    // The whole value of the target asked for, or nothing when the owner gave none.
    void received(const std::optional<Property> &value);
    void targetsReceived(const std::optional<Property> &targets);
    void dataReceived(std::optional<QByteArray> data);
    void convertNext();
    void finish();
    bool ownerChangePending();
    void drop();
    std::optional<Property> takeProperty();
    // Asks the server for the names of the atoms not known yet, all requests before any reply.
    void learnAtomNames(const xcb_atom_t *atoms, qsizetype count);
    Clock::time_point deadline() const;

    xcb_connection_t *m_connection;
    ItemHandler m_handler;
    SelectionReadBudget m_budget;
    int m_wake;
    std::atomic<bool> m_stop = false;
    xcb_window_t m_root = XCB_WINDOW_NONE;
    // The first event number of XFixes; its selection notify is this plus
    // XCB_XFIXES_SELECTION_NOTIFY.
    uint8_t m_xfixesEvent = 0;
    xcb_atom_t m_clipboard = XCB_ATOM_NONE;
    xcb_atom_t m_targets = XCB_ATOM_NONE;
    xcb_atom_t m_incr = XCB_ATOM_NONE;
    // The property on our window where owners put converted data.
    xcb_atom_t m_property = XCB_ATOM_NONE;
    // Kept across reads, so each atom's name is asked for only once.
    QHash<xcb_atom_t, QByteArray> m_atomNames;
    std::deque<Event> m_backlog; // events taken off the connection early, still to handle
    std::optional<Read> m_read;
};

bool X11SelectionReader::Session::watch()
{
    // The connection from start may already have failed; with no eventfd the thread could not be
    // woken to stop.
    if (m_wake < 0 || xcb_connection_has_error(m_connection))
        return false;
    const xcb_query_extension_reply_t *xfixes = xcb_get_extension_data(m_connection, &xcb_xfixes_id);
    if (!xfixes || !xfixes->present)
        return false;
    const Reply<xcb_xfixes_query_version_reply_t> version(xcb_xfixes_query_version_reply(
        m_connection, xcb_xfixes_query_version(m_connection, XCB_XFIXES_MAJOR_VERSION, XCB_XFIXES_MINOR_VERSION),
        nullptr));
    if (!version)
        return false;
    m_xfixesEvent = xfixes->first_event;
    m_root = xcb::rootWindow(m_connection);
    m_clipboard = xcb::internAtom(m_connection, "CLIPBOARD", false);
    m_targets = xcb::internAtom(m_connection, "TARGETS", false);
    m_incr = xcb::internAtom(m_connection, "INCR", false);
    // Created when missing, since only_if_exists is false.
    m_property = xcb::internAtom(m_connection, "TALLOWICK_SELECTION", false);
    if (m_clipboard == XCB_ATOM_NONE || m_targets == XCB_ATOM_NONE || m_incr == XCB_ATOM_NONE
        || m_property == XCB_ATOM_NONE)
        return false;
    // Three kinds of event: a new owner, the owner's window destroyed, and the owner's client
    // closed.
    xcb_xfixes_select_selection_input(m_connection, m_root, m_clipboard,
                                      XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER
                                          | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY
                                          | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
    // A round trip: once it is back the server reports every change, also one that another
    // client makes right after the reader has started.
    const Reply<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(m_connection, xcb_get_selection_owner(m_connection, m_clipboard), nullptr));
    return owner && !xcb_connection_has_error(m_connection);
}

// Each pass handles every event waiting, flushes the requests its handlers made, then sleeps in
// poll until the connection or the eventfd is readable or the read's deadline arrives. Without a
// read it waits without a time limit. A read still running at its deadline is dropped, and its
// item never reaches the handler.
void X11SelectionReader::Session::run()
{
    while (!m_stop) {
        while (const Event event = nextEvent())
            handle(*event);
        if (xcb_connection_has_error(m_connection)) {
            qCWarning(lcClipboard) << "Stopped reading the clipboard: the connection to the X server broke";
            return;
        }
        xcb_flush(m_connection);
        int timeout = -1;
        if (m_read) {
            // Rounding up keeps poll from waking just before the deadline and looping; a deadline
            // already past gives 0.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline() - Clock::now());
            timeout = int(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
        }
        pollfd fds[] = {{xcb_get_file_descriptor(m_connection), POLLIN, 0}, {m_wake, POLLIN, 0}};
        // Its result is not checked: the loop reads events and tests the deadline either way.
        poll(fds, 2, timeout);
        if (m_read && Clock::now() >= deadline()) {
            qCWarning(lcClipboard).nospace()
                << "Dropped a clipboard item: its owner gave no complete answer within "
                << std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - m_read->started).count()
                << " ms";
            drop();
        }
    }
}

// Events moved aside by ownerChangePending come first, so events are handled in the order they
// arrived.
Event X11SelectionReader::Session::nextEvent()
{
    if (!m_backlog.empty()) {
        Event event = std::move(m_backlog.front());
        m_backlog.pop_front();
        return event;
    }
    return Event(xcb_poll_for_event(m_connection));
}

void X11SelectionReader::Session::handle(const xcb_generic_event_t &event)
{
    const uint8_t type = event.response_type & 0x7f;
    if (type == m_xfixesEvent + XCB_XFIXES_SELECTION_NOTIFY) {
        const auto &notify = reinterpret_cast<const xcb_xfixes_selection_notify_event_t &>(event);
        if (notify.selection != m_clipboard)
            return;
        // A destroyed owner window or a closed owner leaves the clipboard without an owner.
        const bool owned = notify.subtype == XCB_XFIXES_SELECTION_EVENT_SET_SELECTION_OWNER;
        // A destroyed window or closed client reports a window in owner too; passing no window
        // reports the empty clipboard.
        ownerChanged(owned ? notify.owner : xcb_window_t(XCB_WINDOW_NONE), notify.selection_timestamp);
    } else if (type == XCB_SELECTION_NOTIFY) {
        const auto &notify = reinterpret_cast<const xcb_selection_notify_event_t &>(event);
        // Only the answer to the current target on the current read's window counts; answers to a
        // dropped read's window are ignored.
        if (m_read && notify.requestor == m_read->window && notify.target == m_read->converting)
            converted(notify.property);
    } else if (type == XCB_PROPERTY_NOTIFY) {
        const auto &notify = reinterpret_cast<const xcb_property_notify_event_t &>(event);
        // During an INCR transfer each new value of our property is the next piece.
        if (m_read && m_read->incremental && notify.window == m_read->window && notify.atom == m_property
            && notify.state == XCB_PROPERTY_NEW_VALUE)
            incrementReceived();
    }
}

// A read still running is abandoned in favour of the new owner. An empty clipboard is reported at
// once; otherwise a 1x1 input-only window is made that reports property changes, which INCR
// transfers need, and TARGETS is asked for first.
void X11SelectionReader::Session::ownerChanged(xcb_window_t owner, xcb_timestamp_t time)
{
    if (m_read) {
        qCDebug(lcClipboard) << "The clipboard owner changed during a read: reading the new owner";
        drop();
    }
    if (owner == XCB_WINDOW_NONE) {
        m_handler(std::nullopt);
        return;
    }
    Read read;
    read.window = xcb_generate_id(m_connection);
    const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, read.window, m_root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
    read.owner = owner;
    read.time = time;
    read.started = Clock::now();
    read.lastAnswer = read.started;
    m_read = std::move(read);
    convert(m_targets);
}

// The request carries the selection time of this owner: the server refuses it once another
// owner has taken the clipboard, so no answer can come from the next owner.
void X11SelectionReader::Session::convert(xcb_atom_t target)
{
    m_read->converting = target;
    xcb_convert_selection(m_connection, m_read->window, m_clipboard, target, m_property, m_read->time);
}

// A property of None means the owner refused this target. takeProperty deletes the property; for
// an INCR answer that deletion asks the owner for the first piece.
void X11SelectionReader::Session::converted(xcb_atom_t property)
{
    m_read->lastAnswer = Clock::now();
    std::optional<Property> value;
    if (property != XCB_ATOM_NONE)
        value = takeProperty();
    if (value && value->type == m_incr) {
        // Deleting the property asks for the first piece.
        m_read->incremental = true;
        m_read->received = {};
        return;
    }
    received(value);
}

// The same path serves plain and INCR answers; the target asked for decides what the value is.
void X11SelectionReader::Session::received(const std::optional<Property> &value)
{
    if (m_read->converting == m_targets)
        targetsReceived(value);
    else
        dataReceived(value ? std::optional<QByteArray>(value->data) : std::nullopt);
}

// Each taken piece deletes the property, which asks for the next. A piece of zero length ends the
// transfer with everything gathered; a missing property ends it with nothing. The type kept is the
// last non-empty piece's.
void X11SelectionReader::Session::incrementReceived()
{
    m_read->lastAnswer = Clock::now();
    const std::optional<Property> piece = takeProperty();
    if (piece && !piece->data.isEmpty()) {
        m_read->received.type = piece->type;
        m_read->received.data += piece->data;
        return;
    }
    m_read->incremental = false;
    received(piece ? std::optional<Property>(std::exchange(m_read->received, {})) : std::nullopt);
}

// The answer must be of type ATOM or TARGETS; anything else finishes the read with what it has,
// which is nothing yet. Atoms whose name could not be learned are left out.
void X11SelectionReader::Session::targetsReceived(const std::optional<Property> &targets)
{
    if (!targets || (targets->type != XCB_ATOM_ATOM && targets->type != m_targets)) {
        finish();
        return;
    }
    const auto *atoms = reinterpret_cast<const xcb_atom_t *>(targets->data.constData());
    // The data holds 32-bit atoms; a trailing part shorter than one atom is not counted.
    const qsizetype count = targets->data.size() / qsizetype(sizeof(xcb_atom_t));
    learnAtomNames(atoms, count);
    QList<QByteArray> names;
    for (qsizetype i = 0; i < count; ++i) {
        const QByteArray name = m_atomNames.value(atoms[i]);
        if (name.isEmpty())
            continue;
        names.append(name);
        m_read->offered.insert(name, atoms[i]);
    }
    m_read->wanted = wantedTargets(names);
    m_read->next = 0;
    convertNext();
}

// A target the owner refused adds nothing, but the read goes on to the next one.
void X11SelectionReader::Session::dataReceived(std::optional<QByteArray> data)
{
    const SelectionTarget &target = m_read->wanted.at(m_read->next);
    if (data)
        appendMimeRepresentation(m_read->item, target.mimeType, mimeDataOf(target, *data));
    ++m_read->next;
    convertNext();
}

void X11SelectionReader::Session::convertNext()
{
    if (m_read->next < m_read->wanted.size())
        convert(m_read->offered.value(m_read->wanted.at(m_read->next).target));
    else
        finish();
}

// When the owner changed meanwhile, the item is thrown away unreported. Otherwise an item with no
// representation is reported as nothing, and the read's window is destroyed before the handler
// runs.
void X11SelectionReader::Session::finish()
{
    if (ownerChangePending()) {
        drop(); // the next owner is read when its change is handled
        return;
    }
    std::optional<PasteboardItem> item;
    if (!m_read->item.representations.isEmpty())
        item = std::move(m_read->item);
    drop();
    m_handler(std::move(item));
}

// The events already on their way come before the reply to a request made now: whether any of
// them reports a new owner shows whether the read still belongs to the clipboard's owner.
bool X11SelectionReader::Session::ownerChangePending()
{
    // The reply arrives only after every event sent before it, so once it is back all such events
    // are queued; taking them from the queue only reads no further from the socket. The backlog
    // keeps them for run to handle.
    const Reply<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(m_connection, xcb_get_selection_owner(m_connection, m_clipboard), nullptr));
    while (Event event{xcb_poll_for_queued_event(m_connection)})
        m_backlog.push_back(std::move(event));
    for (const Event &event : m_backlog) {
        if ((event->response_type & 0x7f) == m_xfixesEvent + XCB_XFIXES_SELECTION_NOTIFY
            && reinterpret_cast<const xcb_xfixes_selection_notify_event_t *>(event.get())->selection == m_clipboard)
            return true;
    }
    // A failed request or an owner other than the read's counts as a change.
    return !owner || owner->owner != m_read->owner;
}

// Once the window is gone, no answer can match the current read.
void X11SelectionReader::Session::drop()
{
    xcb_destroy_window(m_connection, m_read->window);
    m_read.reset();
}

// Deletes the property as it reads it; a type of None means no property was there.
std::optional<Property> X11SelectionReader::Session::takeProperty()
{
    const Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        m_connection,
        xcb_get_property(m_connection, true, m_read->window, m_property, XCB_GET_PROPERTY_TYPE_ANY, 0, kWholeProperty),
        nullptr));
    if (!reply || reply->type == XCB_ATOM_NONE)
        return std::nullopt;
    const auto *value = static_cast<const char *>(xcb_get_property_value(reply.get()));
    return Property{reply->type, QByteArray(value, xcb_get_property_value_length(reply.get()))};
}

// Names that fail to come back are not cached and are asked for again in a later read.
void X11SelectionReader::Session::learnAtomNames(const xcb_atom_t *atoms, qsizetype count)
{
    std::vector<std::pair<xcb_atom_t, xcb_get_atom_name_cookie_t>> asked;
    for (qsizetype i = 0; i < count; ++i) {
        if (!m_atomNames.contains(atoms[i]))
            asked.emplace_back(atoms[i], xcb_get_atom_name(m_connection, atoms[i]));
    }
    for (const auto &[atom, cookie] : asked) {
        const Reply<xcb_get_atom_name_reply_t> reply(xcb_get_atom_name_reply(m_connection, cookie, nullptr));
        if (reply)
            m_atomNames.insert(atom, QByteArray(xcb_get_atom_name_name(reply.get()),
                                                xcb_get_atom_name_name_length(reply.get())));
    }
}

// The earlier of two limits: the whole read's, and the silence since the last answer. Started at 0
// with a last answer at 300 ms, a whole budget of 1000 ms and silence of 500 ms give 800 ms.
Clock::time_point X11SelectionReader::Session::deadline() const
{
    return std::min(m_read->started + m_budget.whole, m_read->lastAnswer + m_budget.silence);
}

X11SelectionReader::X11SelectionReader(std::unique_ptr<Session> session)
    : m_session(std::move(session)), m_thread([session = m_session.get()] { session->run(); })
{
}

// Waking and joining the thread before the members go keeps the session alive while run uses it.
X11SelectionReader::~X11SelectionReader()
{
    m_session->requestStop();
    m_thread.join();
}

// A connection of its own, so the thread can poll and block on it apart from Qt's; a null display
// name takes the DISPLAY environment variable. When watch fails, the session is destroyed and
// closes that connection.
std::unique_ptr<X11SelectionReader> X11SelectionReader::start(ItemHandler handler, SelectionReadBudget budget)
{
    auto session = std::make_unique<Session>(xcb_connect(nullptr, nullptr), std::move(handler), budget);
    if (!session->watch())
        return nullptr;
    return std::unique_ptr<X11SelectionReader>(new X11SelectionReader(std::move(session)));
}

} // namespace tallowick
