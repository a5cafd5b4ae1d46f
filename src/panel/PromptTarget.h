#pragma once

#include "platform/AppHandle.h"

#include <QString>

namespace tallowick {

// The prompt input as the place a paste goes to while the prompt panel is the active window:
// what the user picks then belongs in the prompt, not in the application behind the panel.
class PromptTarget {
public:
    virtual ~PromptTarget() = default;

    // Whether the window is the prompt panel's.
    virtual bool isPromptWindow(const AppHandle &window) const = 0;
    // Inserts the text as a paste into the prompt would: in place of the selection, under the
    // prompt budget, with the keyboard back in the prompt. While a request runs the prompt takes
    // nothing: a beep, and false.
    virtual bool insertIntoPrompt(const QString &text) = 0;
};

} // namespace tallowick
