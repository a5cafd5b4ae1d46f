#pragma once

#include "capture/ClipFiles.h"
#include "capture/ClipItem.h"
#include "platform/Limits.h"
#include "platform/Pasteboard.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <deque>
#include <functional>
#include <optional>

namespace tallowick {

class ClipboardStore;

// Turns every change of the general pasteboard into a clip of the clipboard history: when the
// pasteboard reports a change (or, for one that cannot, on a poll of its change count) it records
// the first item with all its representations. The program's own writes to the pasteboard are
// recorded like any other change; a copy that a password manager marks as secret never is.
class PasteboardWatcher : public QObject {
    Q_OBJECT
public:
    // The name of the application that is frontmost right now, if any.
    using SourceNameProvider = std::function<std::optional<QString>()>;

    static constexpr int pollIntervalMs = 500;
    static constexpr qsizetype maxInlineFlavorBytes = maxInlineClipBytes;
    static constexpr qint64 maxImageFileBytes = maxOutsideContentBytes;
    // An item this small, with no file to read and no rich text to convert, is made into a clip
    // on the main thread well within a frame; others are made on a worker thread.
    static constexpr qsizetype maxQuickItemBytes = 64 * 1024;

    // Takes the pasteboard's current change count, so that what is on it already is not recorded.
    PasteboardWatcher(Pasteboard &pasteboard, ClipboardStore &store, SourceNameProvider sourceName,
                      QObject *parent = nullptr);

    // Ticks on every change the pasteboard reports from now on; a pasteboard that reports no
    // changes is polled every 0.5 s instead (restarting the interval when already polling). The
    // change count found now counts as seen: what was copied while paused is never recorded.
    void start();
    // Pauses.
    void stop();
    bool isRunning() const;

    // One poll: when the change count moved, the first item becomes a clip. A small item is
    // recorded before this returns; a larger one once a worker thread has made its clip. Clips
    // are recorded in the order of their copies.
    void tick();

    // The clip of one item: its flavours (large ones written to files in the clips folder), its
    // kind and content, its fold key, and its members tied to the flavour files that hold them,
    // so that the store compares and writes it without reading it again. Its dates are a far-past placeholder that the store replaces. Safe on any
    // thread.
    static ClipItem makeClipItem(const PasteboardItem &item, const std::optional<QString> &sourceApp);

private:
    struct Copy {
        PasteboardItem item;
        std::optional<QString> sourceApp;
    };
    // Records the waiting copies one after the other, each made on a worker thread.
    static QCoro::Task<> recordWaiting(QPointer<PasteboardWatcher> watcher);

    Pasteboard &m_pasteboard;
    ClipboardStore &m_store;
    SourceNameProvider m_sourceName;
    QTimer m_timer;
    bool m_listening = false;
    qint64 m_lastChangeCount;
    std::deque<Copy> m_waiting; // oldest first; the first is being made
};

// Whether the URL's path extension names a kind of data that is an image.
bool isImageFileURL(const QUrl &url);

} // namespace tallowick
