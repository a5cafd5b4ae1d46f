#pragma once

#include "app/AppearanceStore.h"
#include "app/CommandVSender.h"
#include "app/FocusKeeper.h"
#include "app/HostedSession.h"
#include "app/HotkeyManager.h"
#include "app/PasteCoordinator.h"
#include "app/PasteRouter.h"
#include "app/QuickPaste.h"
#include "app/RequestRunner.h"
#include "app/StatusBarController.h"
#include "capture/ClipboardStore.h"
#include "capture/PasteboardWatcher.h"
#include "chat/ChatClient.h"
#include "chat/ChatHistoryStore.h"
#include "chat/ModelStore.h"
#include "panel/PromptPanel.h"
#include "panel/SavedPromptsStore.h"
#include "platform/HttpSession.h"

#include <QObject>
#include <QPointer>

#include <memory>

namespace tallowick {

class APIKeysStore;
class PasteKeySender;

// What the application takes from the desktop it runs on.
struct Desktop {
    Pasteboard &pasteboard;
    FocusControl &focus;
    HotkeyBackend &hotkeys;
    PasteKeySender &keys;
    Beeper &beeper;
    PasteboardWatcher::SourceNameProvider sourceName;
    // Shows the paste-permission alert and returns once it was closed.
    std::function<void(const AccessibilityAlert &)> showAccessibilityAlert;
};

// The vendor a request to the choice goes to, with its stored key (empty when none; the provider
// reports it missing). The hosted service's address falls back to the built-in one when the
// stored one is not a usable http(s) address.
ChatVendor chatVendorFor(const ModelStore::Choice &choice, APIKeysStore &keys);

// Owns every long-lived object of the process and wires them together: the stores, the
// clipboard watcher, the hot keys, the prompt panel, the paste path and the chat client.
// Main thread only.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    explicit AppDelegate(Desktop desktop, QObject *parent = nullptr);
    ~AppDelegate() override;

    // Start-up, once, after the event loop exists.
    void applicationDidFinishLaunching();

    // The client requests go to; made for the selected model on first use.
    std::shared_ptr<ChatClient> chat();
    // The client, once the stored keys are known when the selected model needs one: throws the
    // store's KeychainError, or CancelledError when cancel fires first.
    static QCoro::Task<std::shared_ptr<ChatProvider>> chatWithKeys(QPointer<AppDelegate> self, CancelToken cancel);
    void configureChatClient();

    // The hot keys' actions; pressTime is the window system's time of the press.
    void showPromptPanel(quint32 pressTime = 0);
    void showQuickPastePopover(int maxRows, quint32 pressTime = 0);

    // What the panel's lists and Clear Chat History act on: the newest 100 turns of the chat
    // history, oldest first, and the saved prompts in stored order.
    QList<ChatTurn> historyTurns() const;
    QStringList savedPrompts() const;
    void clearChatHistory();

    ClipboardStore &store() { return m_store; }
    ChatHistoryStore &history() { return m_history; }
    PromptPanel &promptPanel() { return m_promptPanel; }
    PasteboardWatcher *watcher() { return m_watcher.get(); }
    RequestRunner &requests() { return m_requests; }
    StatusBarController *controller() { return m_controller.get(); }

private:
    void rebuildChatClientOnChange();
    void updateSavedPromptsButton();
    void updateHistoryButton();
    void registerHotkeys();
    void applicationStateChanged(Qt::ApplicationState state);

    Desktop m_desktop;
    ClipboardStore m_store;
    std::unique_ptr<PasteboardWatcher> m_watcher;
    HotkeyManager m_hotkeys;
    PromptPanel m_promptPanel;
    FocusKeeper m_focus;
    std::shared_ptr<ChatClient> m_chat;
    APIKeysStore &m_apiKeys;
    ModelStore m_modelStore;
    ChatHistoryStore m_history;
    SavedPromptsStore m_savedStore;
    AppearanceStore m_appearanceStore;

    // Requests to the vendors and to the hosted service, each on connections of their own; both
    // with the time limit and body caps of every request.
    HttpSession m_tunedSession;
    HttpSession m_plainSession;
    CommandVSender m_commandV;
    PasteCoordinator m_paste;
    PasteRouter m_pasteRouter;
    RequestRunner m_requests;
    QuickPaste m_quickPaste;
    HostedSession m_hostedSession;
    // Last, so that it goes first: it holds on to most of the above.
    std::unique_ptr<StatusBarController> m_controller;
};

} // namespace tallowick
