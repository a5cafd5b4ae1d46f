#pragma once

namespace tallowick {

// What happens to an answer: pasted into the window the user came from (Submit), or only kept
// in the chat history (Ask).
enum class SubmitMode {
    pasteAndClipboard = 0,
    historyOnly = 1,
};

} // namespace tallowick
