#pragma once

#include "platform/PasteKeySender.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

namespace tallowick {

// The alert that explains why pastes do not arrive.
struct AccessibilityAlert {
    QString title;
    QString informativeText;
    QStringList buttons; // in the order shown, the default first
};

// The alert's texts for the program's name (the display name, else the plain name, else
// "This app") and the keystroke really sent.
AccessibilityAlert accessibilityAlert(const QString &displayName, const QString &name, const QString &keyName);

// Posts the paste keystroke and, when two pastes in a row found keystrokes unable to reach other
// programs, asks for the alert that explains it. Used on the main thread.
class CommandVSender : public QObject {
    Q_OBJECT
public:
    explicit CommandVSender(PasteKeySender &keys, QObject *parent = nullptr);

    // Runs the alert modally and returns once it was closed; set by the shell. Its "Open Settings"
    // button only closes it: this desktop has no settings page that grants the right.
    std::function<void(const AccessibilityAlert &)> onShowAlert;

    // key: the paste key of the window that has the keyboard.
    void sendCommandV(PasteKey key = PasteKey::controlV);
    // A completion that sends the keystroke, for runAfterPasteboardChange.
    std::function<void()> commandVCompletion(PasteKey key = PasteKey::controlV);
    // Shows the alert on a later turn of the event loop, never from inside a paste.
    void scheduleAccessibilityAlert();
    // Shows the alert unless it is open already.
    void showAccessibilityAlert();

private:
    PasteKeySender &m_keys;
    bool m_sawUntrustedPaste = false;
    bool m_isShowingAccessibilityAlert = false;
};

} // namespace tallowick
