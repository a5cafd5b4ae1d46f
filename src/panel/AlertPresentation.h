#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace tallowick {

class Alert;
class Beeper;

// Shows the alert in front of every window with the keyboard. When focus is given it gets the
// keyboard once the alert is up: a line edit with all its text selected, a text edit with the
// caret after its last character.
void bringAlertToFront(Alert *alert, QWidget *focus = nullptr);

// The keyboard placement of bringAlertToFront, for a view of a shown window.
void focusAlertField(QWidget *view);

// Runs the alert application-modally without a nested event loop: it is brought to the front and
// deletes itself when it closes; done (when set) learns the index of the pressed button.
void runAlertModally(Alert *alert, QWidget *focus, std::function<void(int button)> done);

// The multi-line text dialog: informational, the message under the title, a 420 × 110 plain-text
// editor holding initialText with the caret after it, and the buttons confirmTitle and "Cancel".
// Return breaks the line, Ctrl+Return confirms and Tab moves on to the buttons.
// Confirming with a text that is empty once trimmed beeps and commits nothing; otherwise commit
// gets the trimmed text, inner line breaks kept. Returns the running alert.
Alert *promptForText(const QString &title, const QString &message, const QString &initialText,
                     const QString &confirmTitle, Beeper &beeper, std::function<void(const QString &text)> commit);

} // namespace tallowick
