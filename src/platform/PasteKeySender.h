#pragma once

#include "platform/PasteKey.h"

#include <QString>

namespace tallowick {

// Synthesises the paste keystroke in whatever window has the keyboard.
class PasteKeySender {
public:
    virtual ~PasteKeySender() = default;

    // Posts the keystroke now, without waiting for the target to read it.
    virtual void sendPasteKey(PasteKey key) = 0;
    // Whether posted keystrokes reach other programs at all.
    virtual bool isTrusted() const = 0;
    // The usual keystroke as the user knows it ("Ctrl+V").
    virtual QString pasteKeyName() const = 0;
};

} // namespace tallowick
