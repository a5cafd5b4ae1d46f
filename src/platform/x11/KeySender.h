#pragma once

#include "platform/PasteKeySender.h"

namespace tallowick {

// The paste keystroke as XTest key events on Qt's own X connection: Ctrl+V, after every modifier
// key the user still holds was released, so the target reads plain Ctrl+V.
class KeySender : public PasteKeySender {
public:
    void sendPasteKey() override;
    // True on the xcb platform with the XTEST extension; nothing can be posted otherwise.
    bool isTrusted() const override;
    QString pasteKeyName() const override;
};

} // namespace tallowick
