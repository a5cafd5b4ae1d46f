#pragma once

#include "platform/PasteKeySender.h"

namespace tallowick {

// The paste keystroke as XTest key events on Qt's own X connection, after every modifier key the
// user still holds was released, so the target reads exactly the keys sent.
class KeySender : public PasteKeySender {
public:
    void sendPasteKey(PasteKey key) override;
    // True on the xcb platform with the XTEST extension; nothing can be posted otherwise.
    bool isTrusted() const override;
    QString pasteKeyName() const override;
};

} // namespace tallowick
