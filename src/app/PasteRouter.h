#pragma once

#include "app/PasteCoordinator.h"
#include "platform/AppHandle.h"

#include <QString>

#include <optional>

namespace tallowick {

class Beeper;
class ClipboardStore;
class PromptTarget;
struct ClipItem;

// Takes a clip or a saved prompt that the user picked in a menu or list to the window the user
// worked in: into the prompt when that was the prompt panel, else into the application's window
// through the paste coordinator. A pick that only beeps changes nothing: neither the clipboard
// nor the order of the history. Main thread only.
class PasteRouter {
public:
    PasteRouter(ClipboardStore &store, PasteCoordinator &paster, PromptTarget &prompt, Beeper &beeper);

    // The clip goes back to the front of the history with a fresh last-use date once it is on
    // its way: inserted, or its target confirmed active. A clip with nothing left to paste beeps.
    // Returns whether the clip was inserted or handed to the coordinator.
    bool pasteClip(const ClipItem &clip, std::optional<AppHandle> target, PasteCoordinator::KeyTiming timing);
    // A text of our own, such as a saved prompt, pasted as an answer is.
    void pasteText(const QString &text, std::optional<AppHandle> target, PasteCoordinator::KeyTiming timing);
    // Whether a paste into target goes into the prompt.
    bool isPrompt(const std::optional<AppHandle> &target) const;

private:
    ClipboardStore &m_store;
    PasteCoordinator &m_paster;
    PromptTarget &m_prompt;
    Beeper &m_beeper;
};

} // namespace tallowick
