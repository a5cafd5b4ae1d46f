#pragma once

#include "chat/APIKeysStore.h"
#include "panel/SavedPromptsManagerController.h"
#include "platform/AppHandle.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

namespace tallowick {

class Alert;
class Beeper;
class ChatHistoryStore;
class PasteRouter;
class SavedPromptsStore;

// What the tray menu's items for the chat history, the saved prompts, the API keys and the
// shortcuts do, and their dialogs. Main thread only.
class MenuActions : public QObject {
    Q_OBJECT
public:
    // Closes the menu, then runs the action a moment later with the application in front.
    using Present = std::function<void(std::function<void()> action)>;

    struct Dependencies {
        SavedPromptsStore &saved;
        APIKeysStore &apiKeys;
        ChatHistoryStore &chatHistory;
        PasteRouter &paster;
        Beeper &beeper;
        Present present;
        // The window that was active when the menu opened: where an inserted prompt goes.
        std::function<std::optional<AppHandle>()> menuTarget;
        // Rebuilds the menu when it is open.
        std::function<void()> rebuildIfOpen;
    };

    static inline const QString doNotShowShortcutsOnStartupKey =
        QStringLiteral("StatusBarController.DoNotShowShortcutsOnStartup.v1");

    explicit MenuActions(Dependencies deps, QObject *parent = nullptr);
    ~MenuActions() override;

    void clearChatHistory();

    void addSavedPrompt();
    void editSavedPrompt(int index);
    void insertSavedPrompt(int index);
    void removeSavedPrompt(int index);
    void manageSavedPrompts();

    void editAPIKey(APIKeysStore::Field field);
    // Stores the key (the store is written on a worker); then posts "APIKeysStore.didChange" when
    // stored, and rebuilds an open menu either way. A key that could not be stored is reported in
    // an alert with the store's reason.
    void setAPIKey(const std::optional<QString> &value, APIKeysStore::Field field);

    void showShortcuts();
    void showShortcutsOnStartupIfNeeded();

    // The shortcuts sheet's text, its keys named as on this desktop; ends in a line break.
    static QString shortcutSheetText();

    // The manager window while it is open; for tests.
    SavedPromptsManagerController *savedPromptsManager() const;

private:
    void showShortcutsAlert(bool atStartup);
    void presentAPIKeyAlert(APIKeysStore::Field field);
    static QCoro::Task<> saveAPIKey(QPointer<MenuActions> self, std::optional<QString> value, APIKeysStore::Field field);
    void showAPIKeyFailure(APIKeysStore::Field field, const QString &reason);

    Dependencies m_deps;
    QPointer<SavedPromptsManagerController> m_manager;
};

} // namespace tallowick
