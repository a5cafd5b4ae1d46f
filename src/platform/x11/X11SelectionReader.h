#pragma once

#include "platform/Pasteboard.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

namespace tallowick {

// How long the reader waits for one clipboard item.
struct SelectionReadBudget {
    std::chrono::milliseconds whole{2000};  // for every target of one item together
    std::chrono::milliseconds silence{500}; // without any answer from the owner
};

// Reads the CLIPBOARD selection each time its owner changes, on an X connection and a thread of
// its own, so that an owner that answers slowly or never cannot stall the main loop. A read
// belongs to one owner and one selection time: it converts TARGETS and then each wanted target
// (large data arrives in INCR pieces) and is dropped when the owner changes before it is
// complete, so an item never mixes the data of two owners. A read that runs out of time is
// dropped and logged, without its data.
class X11SelectionReader {
public:
    // Called on the reader's thread with each complete item, or with nothing when the clipboard
    // lost its owner or its owner offers no data.
    using ItemHandler = std::function<void(std::optional<PasteboardItem>)>;

    // Connects to the X server of $DISPLAY and starts watching the clipboard; null when there is
    // no X server or it lacks the XFixes extension. Only owner changes from now on are read.
    static std::unique_ptr<X11SelectionReader> start(ItemHandler handler, SelectionReadBudget budget = {});
    // Stops the thread; the handler is not called any more once this returns.
    ~X11SelectionReader();
    X11SelectionReader(const X11SelectionReader &) = delete;
    X11SelectionReader &operator=(const X11SelectionReader &) = delete;

private:
    class Session;
    explicit X11SelectionReader(std::unique_ptr<Session> session);

    std::unique_ptr<Session> m_session;
    std::thread m_thread;
};

} // namespace tallowick
