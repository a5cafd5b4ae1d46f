#pragma once

#include "app/CommandVSender.h"
#include "platform/AppHandle.h"
#include "platform/Beeper.h"
#include "platform/FocusControl.h"
#include "platform/Pasteboard.h"

#include <QObject>

#include <deque>
#include <functional>
#include <optional>

namespace tallowick {

// The one way anything is pasted into another program's window. Pastes run one at a time, so
// the clipboard holds what the key that follows it is meant to paste. Main thread only.
class PasteCoordinator : public QObject {
    Q_OBJECT
public:
    // When the paste key may go out after the clipboard was written.
    struct KeyTiming {
        int ms = 0;
        bool earlierOnClipboardChange = false; // as soon as the clipboard reports the write
    };
    static constexpr KeyTiming answerTiming{150, true};
    static constexpr KeyTiming quickPasteTiming{120, false};
    // How long a paste holds the clipboard after its key: the target reads the clipboard only
    // when it handles the key, and must not find the next paste's item there. A busy target can
    // take a good part of a second; only a paste asked for meanwhile waits this long.
    static constexpr int settleMs = 1000;

    // What a paste that cannot go ahead leaves behind.
    enum class Refusal {
        keepItem,      // the item on the clipboard, for the user to paste by hand (an answer)
        changeNothing, // the clipboard as it was (a clip or saved prompt, still where it came from)
    };

    PasteCoordinator(Pasteboard &pasteboard, FocusControl &focus, Beeper &beeper, CommandVSender &keys,
                     QObject *parent = nullptr);

    // Puts item on the clipboard, replacing what is there, brings target to the front and sends
    // target's paste key once target is confirmed active and the timing is met. Without a target,
    // for one of our own windows, or when it does not become active: no key and a beep; refusal
    // says whether the item is on the clipboard then. With changeNothing the item is written only
    // once target is active, right after goingAhead ran. Pastes run in the order asked. done
    // learns whether the key went out.
    void paste(PasteboardItem item, std::optional<AppHandle> target, KeyTiming timing,
               std::function<void(bool pasted)> done = {}, Refusal refusal = Refusal::keepItem,
               std::function<void()> goingAhead = {});
    bool isPasting() const { return m_current.has_value(); }

private:
    struct Job {
        PasteboardItem item;
        std::optional<AppHandle> target;
        KeyTiming timing;
        std::function<void(bool)> done;
        Refusal refusal;
        std::function<void()> goingAhead;
        PasteKey key = PasteKey::controlV;
        std::optional<qint64> changeCountBeforeWrite; // set once the item is written
        qint64 writtenAt = 0;
    };

    void startNext();
    void writeItem();
    void sendKeyAfter();
    void finish(bool pasted);

    Pasteboard &m_pasteboard;
    FocusControl &m_focus;
    Beeper &m_beeper;
    CommandVSender &m_keys;
    std::deque<Job> m_queue;
    std::optional<Job> m_current;
};

} // namespace tallowick
