#pragma once

#include "capture/ClipItem.h"
#include "capture/PageCache.h"
#include "chat/ChatModel.h"
#include "chat/ChatTurn.h"
#include "platform/CancelFlag.h"
#include "platform/CancelToken.h"
#include "platform/Limits.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace tallowick {

class HttpSession;

// The largest file a file clip may be for its contents to be sent.
inline constexpr qint64 maxContextFileBytes = maxOutsideContentBytes;

// Where the pages of link clips come from: the local page cache first, else the web.
struct PageSources {
    // Called on a worker thread, and may outlive the build: it owns what it uses.
    std::function<std::optional<PageCache::Page>(const QString &url)> cachedPage;
    // Resolves to the page's readable text, at most maxCharacters characters, or nothing.
    std::function<QCoro::Task<std::optional<QString>>(QUrl url, qint64 maxCharacters)> download;
};

// The page cache, and downloads over session that end when cancel fires.
PageSources pageSources(std::shared_ptr<const PageCache> cache, HttpSession *session, CancelToken cancel);

// A context text with the label that tells the model what it is.
struct LabeledText {
    QString label;
    QString body;

    bool operator==(const LabeledText &) const = default;
};

// The fixed instruction that opens every conversation.
QList<ChatPart> systemPrompt();

// The conversation for one submission: the system instruction, the chosen turns, and the prompt
// with every context item as text or image. An item that cannot be read, looked up or downloaded
// is sent as a fallback text. The HTML and text of text clips are worked on a worker thread;
// when cancel fires during that work, the build ends at once with CancelledError.
QCoro::Task<QList<ChatMessage>> buildRequestMessages(QString prompt, QList<ClipItem> contexts, QList<ChatTurn> turns,
                                                     PageSources sources, CancelToken cancel);

// A text clip's label and body: compact HTML while it fits its token budget, else the plain
// text, else the HTML cut to its budget; nothing when both are empty. cancel stops the work on
// HTML with CancelledError.
std::optional<LabeledText> contextText(const std::optional<QString> &text, const std::optional<QString> &html,
                                       const CancelFlag &cancel = CancelFlag());

// A short display string for a clip ("<empty>" for none).
QString clipLabel(const ClipItem *clip);

} // namespace tallowick
