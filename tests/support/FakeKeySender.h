#pragma once

#include "platform/PasteKeySender.h"

#include <QList>

namespace tallowick::test {

// Stands in for the desktop's keystroke injection: counts the keystrokes, and the test decides
// whether they would reach other programs. Its key name is one no real sender uses, so a text
// that shows it is known to come from the sender.
class FakeKeySender : public PasteKeySender {
public:
    void sendPasteKey(PasteKey key) override
    {
        ++sent;
        keys.append(key);
    }
    bool isTrusted() const override { return trusted; }
    QString pasteKeyName() const override { return QStringLiteral("Shift+Insert"); }

    int sent = 0;
    QList<PasteKey> keys;
    bool trusted = true;
};

} // namespace tallowick::test
