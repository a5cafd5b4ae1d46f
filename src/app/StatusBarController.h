#pragma once

#include "app/AccountDialogs.h"
#include "app/AppearanceStore.h"
#include "app/ClipHistoryMenu.h"
#include "app/MenuActions.h"
#include "app/MenuKeyEquivalents.h"
#include "chat/ModelStore.h"
#include "panel/PromptPanelSizeStore.h"
#include "panel/SavedPromptsStore.h"
#include "platform/AppHandle.h"

#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <QUuid>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

class QMenu;
class QSystemTrayIcon;

namespace tallowick {

class APIKeysStore;
class Beeper;
class ChatHistoryStore;
class ClipboardStore;
class FocusControl;
class HttpSession;
class PasteRouter;
class PasteboardWatcher;

// The tray icon and its menu. The menu is rebuilt from the stores each time it opens and after
// every change while it is open; a paste chosen in it goes to the window that was active when it
// opened. Main thread only.
class StatusBarController : public QObject {
    Q_OBJECT
public:
    struct Dependencies {
        ClipboardStore &store;
        PasteboardWatcher &watcher;
        ChatHistoryStore &chatHistory;
        PasteRouter &paster;
        FocusControl &focus;
        Beeper &beeper;
        HttpSession &accountSession;
        APIKeysStore &apiKeys;
        // What "Quit tallowick" calls.
        std::function<void()> quit = [] { QCoreApplication::quit(); };
    };

    static inline const QString toolTip = QStringLiteral("tallowick — clipboard history");
    // How long after the menu closes its dialogs come up.
    static constexpr int presentDelayMs = 50;

    explicit StatusBarController(Dependencies deps, QObject *parent = nullptr);
    ~StatusBarController() override;

    void rebuildMenu();
    bool isMenuOpen() const { return m_menuOpen; }
    void rebuildIfOpen();

    // Hides the menu, then runs the action a moment later.
    void presentAfterMenuCloses(std::function<void()> action);
    void showShortcutsOnStartupIfNeeded();

    QMenu *menu() const { return m_menu.get(); }
    QSystemTrayIcon *statusItem() const { return m_statusItem.get(); }
    MenuActions &actions() { return m_actions; }
    AccountDialogs &account() { return m_account; }
    const ClipThumbnails &thumbnails() const { return m_thumbnails; }

    // The menu's actions.
    // The clip with that identity; nothing when it has left the history.
    void copyFromHistory(const QUuid &clipId);
    void clearHistory();
    void selectModel(const QVariant &id);
    void selectAppearance(const QVariant &value);
    void selectPromptPanelSize(const QVariant &value);
    void togglePause();
    void quitApp();

private:
    void menuWillOpen();
    void menuDidClose();
    void appendSettingsItems(QObject *owner);

    Dependencies m_deps;
    SavedPromptsStore m_saved;
    AppearanceStore m_appearanceStore;
    PromptPanelSizeStore m_promptPanelSizeStore;
    ModelStore m_modelStore;
    ClipThumbnails m_thumbnails;
    MenuActions m_actions;
    AccountDialogs m_account;

    std::unique_ptr<QMenu> m_menu;
    MenuKeyEquivalents m_keyEquivalents;
    std::unique_ptr<QSystemTrayIcon> m_statusItem;
    // The actions of the current build; the previous build's go once their signals are done.
    QPointer<QObject> m_menuOwner;
    bool m_menuOpen = false;
    bool m_paused = false;
    // The window that was active when the menu opened.
    std::optional<AppHandle> m_menuTarget;
};

} // namespace tallowick
