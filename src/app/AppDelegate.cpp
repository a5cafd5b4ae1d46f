/*
 * Builds and wires the process's long-lived objects and starts them at launch. The constructor
 * ties the prompt panel, paste path, request runner and quick paste together by reference;
 * applicationDidFinishLaunching then creates the clipboard watcher and the status-bar controller,
 * which need an event loop, registers the hot keys and starts the guest session. The chat client
 * is rebuilt whenever the keys or the selected model change, and is handed to requests once the
 * keys it needs are loaded.
 */
#include "app/AppDelegate.h"

#include "app/AppIcons.h"
#include "app/Appearance.h"
#include "capture/PageCache.h"
#include "chat/APIKeysStore.h"
#include "chat/LocalAuthStore.h"
#include "platform/NotificationCenter.h"
#include "request/RequestMessages.h"

#include <QGuiApplication>
#include <QTimer>
#include <QWindow>

namespace tallowick {

namespace {
// How many rows the quick-paste hot key asks the popover for.
constexpr int quickPasteRows = 15;

// The portable key codes and modifier masks the hot keys are named with.
constexpr quint32 keyV = 9;
constexpr quint32 keySpace = 49;
constexpr quint32 command = 0x100;
constexpr quint32 shift = 0x200;
constexpr quint32 option = 0x800;
constexpr quint32 control = 0x1000;

} // namespace

// Remote vendors get their stored key, or an empty string when none is stored; only the local
// vendor reads the hosted service's address.
ChatVendor chatVendorFor(const ModelStore::Choice &choice, APIKeysStore &keys)
{
    switch (choice.vendor) {
    case ModelStore::Vendor::openai:
        return ChatVendor::openai(keys.openAIKey().value_or(QString()));
    case ModelStore::Vendor::gemini:
        return ChatVendor::gemini(keys.geminiKey().value_or(QString()));
    case ModelStore::Vendor::claude:
        return ChatVendor::claude(keys.anthropicKey().value_or(QString()));
    case ModelStore::Vendor::llama:
        return ChatVendor::llama(keys.llamaKey().value_or(QString()));
    case ModelStore::Vendor::local:
        break;
    }
    // An address that is not a usable http(s) URL (no scheme, plain http to another machine)
    // falls back to the built-in one.
    const QString base = LocalAuthStore::baseURL();
    const std::optional<QUrl> url = LocalAuthStore::baseAddress();
    // Both checks must pass: a base that fails isValidBaseURL, or no parsed address, gives the
    // built-in default URL.
    return ChatVendor::local(LocalAuthStore::isValidBaseURL(base) && url ? *url
                                                                         : QUrl(LocalAuthStore::defaultBaseURL));
}

// Members are built in the header's declaration order, so each reference handed on here points at
// a member already constructed; moving a declaration below its user would hand over an unbuilt
// object. The panel's lambdas call back into this object only later, when the panel asks.
AppDelegate::AppDelegate(Desktop desktop, QObject *parent)
    : QObject(parent),
      m_desktop(std::move(desktop)),
      // The hot keys and the tray icon do not wait for the history: it is read on a worker thread.
      m_store(ClipboardStore::Loading::onWorker),
      m_hotkeys(m_desktop.hotkeys),
      m_promptPanel(m_desktop.beeper, m_desktop.pasteboard, NotificationCenter::instance(),
                    PopoverSources{[this] { return historyTurns(); }, [this] { return savedPrompts(); }}),
      m_focus(m_desktop.focus),
      m_apiKeys(APIKeysStore::shared()),
      m_commandV(m_desktop.keys),
      m_paste(m_desktop.pasteboard, m_desktop.focus, m_desktop.beeper, m_commandV),
      m_pasteRouter(m_store, m_paste, m_promptPanel, m_desktop.beeper),
      m_requests(RequestRunner::Dependencies{
          m_promptPanel, m_focus, m_paste, m_history, m_modelStore,
          [this](CancelToken cancel) { return chatWithKeys(this, cancel); },
          [this](CancelToken cancel) { return pageSources(PageCache::shared(), &m_tunedSession, cancel); }, nullptr}),
      m_quickPaste(m_store, m_focus, m_desktop.focus, m_pasteRouter, m_desktop.beeper),
      m_hostedSession(m_plainSession)
{
    m_commandV.onShowAlert = m_desktop.showAccessibilityAlert;
    m_quickPaste.setPromptPanel(&m_promptPanel);
    connect(&m_promptPanel, &PromptPanel::onSubmitWithContexts, &m_requests, &RequestRunner::submitPrompt);
    connect(&m_promptPanel, &PromptPanel::onCancelChat, &m_requests, &RequestRunner::cancelChat);
    connect(&m_promptPanel, &PromptPanel::clearChatHistoryHandler, this, &AppDelegate::clearChatHistory);
    // m_controller is null until launch has finished, so an account change before then rebuilds
    // nothing.
    m_hostedSession.onAccountChanged = [this] {
        if (m_controller)
            m_controller->rebuildIfOpen();
    };
}

AppDelegate::~AppDelegate() = default;

// The order matters: the watcher exists before the controller, which takes it by reference; the
// thumbnails are taken from the controller once it exists; and the signInStarted connection is
// made before the guest session starts.
void AppDelegate::applicationDidFinishLaunching()
{
    QGuiApplication::setWindowIcon(applicationIcon());
    // The system's look is read only when no choice is stored; applyAppearance then follows the
    // stored value.
    m_appearanceStore.ensureInitialValue([] { return systemLooksDark(); });
    applyAppearance(m_appearanceStore.isDark());
    m_watcher = std::make_unique<PasteboardWatcher>(m_desktop.pasteboard, m_store, m_desktop.sourceName);
    m_controller = std::make_unique<StatusBarController>(StatusBarController::Dependencies{
        m_store, *m_watcher, m_history, m_pasteRouter, m_desktop.focus, m_desktop.beeper, m_plainSession, m_apiKeys});
    m_quickPaste.setThumbnails(&m_controller->thumbnails());
    // A sign-in the user starts wins over the guest session started at launch.
    connect(&m_controller->account(), &AccountDialogs::signInStarted, &m_hostedSession,
            &HostedSession::userSignInStarted);
    m_watcher->start();
    configureChatClient();

    NotificationCenter &center = NotificationCenter::instance();
    // Each change rebuilds the client on a later turn of the event loop, never inside the
    // notifying code.
    center.observe(APIKeysStore::didChange, nullptr, this, [this] { rebuildChatClientOnChange(); });
    // The controller starts reading the stored keys; the client is built again with them.
    connect(&m_apiKeys, &APIKeysStore::loadFinished, this, &AppDelegate::configureChatClient);
    center.observe(ModelStore::didChangeNotification, nullptr, this, [this] { rebuildChatClientOnChange(); });
    center.observe(SavedPromptsStore::didChangeNotification, nullptr, this, [this] { updateSavedPromptsButton(); });
    center.observe(ChatHistoryStore::didChangeNotification, &m_history, this, [this] { updateHistoryButton(); });

    registerHotkeys();
    m_controller->showShortcutsOnStartupIfNeeded();
    m_hostedSession.bootstrapGuestSession();
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, &AppDelegate::applicationStateChanged);
}

void AppDelegate::registerHotkeys()
{
    // Two hot keys open the prompt panel; each passes the press time on so the panel can take the
    // keyboard.
    m_hotkeys.onCtrlOptionV = [this](quint32 time) {
        dispatchHotkeyAction(this, [this, time] { showPromptPanel(time); });
    };
    m_hotkeys.onCtrlCommandSpace = [this](quint32 time) {
        dispatchHotkeyAction(this, [this, time] { showPromptPanel(time); });
    };
    m_hotkeys.onCommandShiftV = [this](quint32 time) {
        dispatchHotkeyAction(this, [this, time] { showQuickPastePopover(quickPasteRows, time); });
    };
    // The event handler is installed once, however often the hot keys are registered.
    if (!m_hotkeys.hasEventHandler())
        m_hotkeys.installEventHandler();
    // Modifiers combine by bitwise or; each registration pairs a key and modifiers with its own
    // id.
    m_hotkeys.registerHotKey(keyV, control | option, 1);
    m_hotkeys.registerHotKey(keySpace, control | command, 3);
    m_hotkeys.registerHotKey(keyV, shift | command, 2);
}

// Until configureChatClient has run, a client for the llama vendor on the plain session is made;
// afterwards the configured one is returned.
std::shared_ptr<ChatClient> AppDelegate::chat()
{
    if (!m_chat)
        m_chat = std::make_shared<ChatClient>(ChatVendor::llama(m_apiKeys.llamaKey().value_or(QString())),
                                              &m_plainSession);
    return m_chat;
}

// Only non-local vendors wait for the stored keys. The delegate can be destroyed while suspended,
// so self is checked after the wait and CancelledError thrown in that case.
QCoro::Task<std::shared_ptr<ChatProvider>> AppDelegate::chatWithKeys(QPointer<AppDelegate> self, CancelToken cancel)
{
    if (self->m_modelStore.selected().vendor != ModelStore::Vendor::local)
        co_await APIKeysStore::waitUntilLoaded(&self->m_apiKeys, cancel);
    if (!self)
        throw CancelledError();
    co_return self->chat();
}

void AppDelegate::configureChatClient()
{
    const ModelStore::Choice choice = m_modelStore.selected();
    // Local requests go over the plain session, vendor requests over the tuned one.
    HttpSession *session = choice.vendor == ModelStore::Vendor::local ? &m_plainSession : &m_tunedSession;
    m_chat = std::make_shared<ChatClient>(chatVendorFor(choice, m_apiKeys), session);
}

void AppDelegate::rebuildChatClientOnChange()
{
    QTimer::singleShot(0, this, [this] { configureChatClient(); });
}

QList<ChatTurn> AppDelegate::historyTurns() const
{
    const QList<ChatTurn> &turns = m_history.turns();
    // With 250 turns, mid(150) returns turns 150 to 249, the newest 100 in stored order; 100 or
    // fewer come back whole.
    constexpr qsizetype newest = 100;
    return turns.size() > newest ? turns.mid(turns.size() - newest) : turns;
}

QStringList AppDelegate::savedPrompts() const
{
    return m_savedStore.prompts();
}

void AppDelegate::clearChatHistory()
{
    m_history.clear();
}

void AppDelegate::updateSavedPromptsButton()
{
    m_promptPanel.setSavedPromptsAvailable(!savedPrompts().isEmpty());
}

void AppDelegate::updateHistoryButton()
{
    m_promptPanel.setHistoryAvailable(!historyTurns().isEmpty());
}

void AppDelegate::showPromptPanel(quint32 pressTime)
{
    // The frontmost application is recorded before the panel is shown, while the user's window is
    // still in front.
    m_focus.recordFrontmost();
    m_promptPanel.showAtMouse();
    const QList<ClipItem> &items = m_store.items();
    const QList<int> selection = m_promptPanel.defaultContextSelection(items);
    m_promptPanel.setClipItems(items, selection);
    m_promptPanel.setBusy(m_requests.isChatInFlight());
    // setBusy runs first, so isBusy already reflects a chat in flight; context can be added only
    // with items and no chat running.
    m_promptPanel.setAddContextAvailable(!items.isEmpty() && !m_promptPanel.isBusy());
    updateHistoryButton();
    updateSavedPromptsButton();
    // The panel appears on the next turn; it takes the keyboard as the answer to the key press.
    QTimer::singleShot(0, this, [this, pressTime] {
        // The panel may have been closed before this turn runs, so it is raised only while it has
        // a window and is visible.
        if (QWindow *window = m_promptPanel.windowHandle(); window && m_promptPanel.isVisible())
            m_desktop.focus.raiseOwnWindow(window, pressTime);
    });
}

void AppDelegate::showQuickPastePopover(int maxRows, quint32 pressTime)
{
    m_quickPaste.showQuickPastePopover(maxRows, pressTime);
}

void AppDelegate::applicationStateChanged(Qt::ApplicationState state)
{
    // Only becoming active refreshes the sign-in; losing focus does nothing.
    if (state == Qt::ApplicationActive)
        m_hostedSession.refreshAuthOnActivation();
}

} // namespace tallowick
