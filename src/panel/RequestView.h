#pragma once

namespace tallowick {

// What a running request changes on the prompt panel, and nothing else of it: so that the code
// that runs requests needs no widget.
class RequestView {
public:
    virtual ~RequestView() = default;

    // While busy the prompt is read-only and only Cancel, the history and the saved prompts act.
    virtual void setBusy(bool busy) = 0;
    // After an answer was pasted: prompt, chips and history selection cleared, the next opening
    // starts from the newest clip, popovers closed and the panel put away.
    virtual void resetAfterAnswer() = 0;
    // After an answer kept in the chat history: the prompt emptied with the history list left
    // open, and a panel the user still has open brought to the front; it takes the keyboard only
    // while the user is in one of our windows.
    virtual void answerKeptInHistory() = 0;
    // Opens the chat history, or shows the current turns in it when it is open already; never
    // closes it, and leaves the keyboard with another application. Nothing while the panel is
    // hidden.
    virtual void showHistoryPopover() = 0;
};

} // namespace tallowick
