/*
 * Sends the paste keystroke through the key sender and counts untrusted pastes in a row. The
 * second such paste schedules an explanatory alert for a later turn of the event loop. The alert's
 * text comes from accessibilityAlert, and it is shown through the shell's onShowAlert, at most one
 * at a time.
 */
#include "app/CommandVSender.h"

#include <QGuiApplication>
#include <QPointer>
#include <QTimer>

namespace tallowick {

AccessibilityAlert accessibilityAlert(const QString &displayName, const QString &name, const QString &keyName)
{
    // For example, an empty display name and the name "Notes" give "Notes needs the X server's
    // XTEST extension…".
    const QString app = !displayName.isEmpty() ? displayName : !name.isEmpty() ? name : QStringLiteral("This app");
    return AccessibilityAlert{
        QStringLiteral("XTEST extension required"),
        app + QStringLiteral(" needs the X server's XTEST extension to send ") + keyName
            + QStringLiteral(" to other apps.\n\nEnable XTEST in the X server's configuration, then reopen ") + app
            + QStringLiteral(" if paste still does not work."),
        {QStringLiteral("Open Settings"), QStringLiteral("OK")},
    };
}

CommandVSender::CommandVSender(PasteKeySender &keys, QObject *parent) : QObject(parent), m_keys(keys) {}

void CommandVSender::sendCommandV(PasteKey key)
{
    // The key is posted before trust is checked, so even an untrusted paste is attempted.
    m_keys.sendPasteKey(key);
    // Trace: trusted resets the flag; untrusted then untrusted schedules the alert, and so does
    // each further untrusted paste in a row.
    if (m_keys.isTrusted())
        m_sawUntrustedPaste = false;
    else if (!m_sawUntrustedPaste)
        m_sawUntrustedPaste = true; // one lost keystroke may be chance: no alert yet
    else
        scheduleAccessibilityAlert();
}

std::function<void()> CommandVSender::commandVCompletion(PasteKey key)
{
    return [self = QPointer<CommandVSender>(this), key] {
        if (self)
            self->sendCommandV(key);
    };
}

void CommandVSender::scheduleAccessibilityAlert()
{
    // The timer's context is this, so the alert is dropped if the sender is destroyed first.
    QTimer::singleShot(0, this, &CommandVSender::showAccessibilityAlert);
}

void CommandVSender::showAccessibilityAlert()
{
    // onShowAlert runs modally, and its nested loop may deliver another scheduled alert. The flag
    // turns that one away.
    if (m_isShowingAccessibilityAlert || !onShowAlert)
        return;
    m_isShowingAccessibilityAlert = true;
    onShowAlert(accessibilityAlert(QGuiApplication::applicationDisplayName(), QCoreApplication::applicationName(),
                                   m_keys.pasteKeyName()));
    m_isShowingAccessibilityAlert = false;
}

} // namespace tallowick
