/*
 * Carries out the tray menu's commands: clearing chat history, adding, editing, inserting and
 * removing saved prompts, opening the saved-prompts manager, editing API keys and showing the
 * shortcuts sheet. Each dialog is built inside a callback handed to m_deps.present and runs
 * through runAlertModally or promptForText. Every deferred callback holds the object through
 * QPointer and does nothing once it is gone. After saved prompts or keys change,
 * m_deps.rebuildIfOpen lets an open menu show the change. A key is saved by a coroutine nobody
 * awaits; it posts APIKeysStore::didChange on success and shows an alert on failure.
 */
#include "app/MenuActions.h"

#include "app/PasteRouter.h"
#include "chat/ChatHistoryStore.h"
#include "panel/Alert.h"
#include "panel/AlertPresentation.h"
#include "panel/KeyLabels.h"
#include "panel/SavedPromptsManagerController.h"
#include "panel/SavedPromptsStore.h"
#include "platform/Beeper.h"
#include "platform/Errors.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"

#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QStringList>
#include <QTimer>

#include <limits>

namespace tallowick {
namespace {

QString keyDialogTitle(APIKeysStore::Field field)
{
    switch (field) {
    case APIKeysStore::Field::openAI: return QStringLiteral("OpenAI API Key");
    case APIKeysStore::Field::anthropic: return QStringLiteral("Anthropic API Key");
    case APIKeysStore::Field::gemini: return QStringLiteral("Gemini API Key");
    case APIKeysStore::Field::llama: return QStringLiteral("Llama API Key");
    }
    // Reached only for a value outside the four listed fields.
    return {};
}

// This is the value the key dialog starts with. It may be a key from the environment rather than
// one the user saved.
std::optional<QString> effectiveKey(APIKeysStore &keys, APIKeysStore::Field field)
{
    switch (field) {
    case APIKeysStore::Field::openAI: return keys.openAIKey();
    case APIKeysStore::Field::anthropic: return keys.anthropicKey();
    case APIKeysStore::Field::gemini: return keys.geminiKey();
    case APIKeysStore::Field::llama: return keys.llamaKey();
    }
    return std::nullopt;
}

} // namespace

MenuActions::MenuActions(Dependencies deps, QObject *parent) : QObject(parent), m_deps(std::move(deps)) {}

MenuActions::~MenuActions() = default;

void MenuActions::clearChatHistory()
{
    m_deps.present([self = QPointer(this)] {
        if (!self)
            return;
        auto *alert = new Alert(Alert::Style::warning, QStringLiteral("Clear all chat history?"),
                                QStringLiteral("This removes all user/assistant turns from Chat History. "
                                               "This cannot be undone."),
                                {QStringLiteral("Clear"), QStringLiteral("Cancel")});
        // Button 0 is "Clear"; "Cancel" or any other answer leaves the history untouched.
        runAlertModally(alert, nullptr, [self](int button) {
            if (self && button == 0)
                self->m_deps.chatHistory.clear();
        });
    });
}

void MenuActions::addSavedPrompt()
{
    m_deps.present([self = QPointer(this)] {
        if (!self)
            return;
        // The field starts empty. An accepted text is added to the store, and an open menu is
        // rebuilt.
        promptForText(QStringLiteral("Add Saved Prompt"), QStringLiteral("Enter a prompt to keep in your tray menu."),
                      QString(), QStringLiteral("Add"), self->m_deps.beeper, [self](const QString &text) {
                          if (!self)
                              return;
                          self->m_deps.saved.add(text);
                          self->m_deps.rebuildIfOpen();
                      });
    });
}

void MenuActions::editSavedPrompt(int index)
{
    const QStringList prompts = m_deps.saved.prompts();
    // The index is checked against a snapshot taken now. With three prompts, -1 or 3 does nothing.
    if (index < 0 || index >= prompts.size())
        return;
    // The index and the text are the ones the user clicked, whatever happens to the list meanwhile.
    m_deps.present([self = QPointer(this), index, current = prompts.at(index)] {
        if (!self)
            return;
        promptForText(QStringLiteral("Edit Saved Prompt"), QStringLiteral("Update this saved prompt."), current,
                      QStringLiteral("Save"), self->m_deps.beeper, [self, index](const QString &text) {
                          if (!self)
                              return;
                          // The list is compared before and after, so an accepted update that
                          // leaves it as it was does not rebuild the menu. A refused update beeps
                          // instead.
                          const QStringList before = self->m_deps.saved.prompts();
                          if (!self->m_deps.saved.update(index, text)) {
                              self->m_deps.beeper.beep();
                              return;
                          }
                          if (self->m_deps.saved.prompts() != before)
                              self->m_deps.rebuildIfOpen();
                      });
    });
}

void MenuActions::insertSavedPrompt(int index)
{
    const QStringList prompts = m_deps.saved.prompts();
    if (index < 0 || index >= prompts.size())
        return;
    // Into the window that was active when the menu opened: once the menu has closed, the active
    // window may be any other, and the key must not go wherever that happens to be.
    m_deps.paster.pasteText(prompts.at(index), m_deps.menuTarget(), PasteCoordinator::answerTiming);
}

void MenuActions::removeSavedPrompt(int index)
{
    // No dialog and no range check here: the index goes to the store as given, and the menu is
    // rebuilt either way.
    m_deps.saved.remove(index);
    m_deps.rebuildIfOpen();
}

void MenuActions::manageSavedPrompts()
{
    m_deps.present([self = QPointer(this)] {
        if (!self)
            return;
        // While the manager's panel is still open, a second request brings it forward instead of
        // making another.
        if (self->m_manager && self->m_manager->panel()) {
            self->m_manager->panel()->raise();
            self->m_manager->panel()->activateWindow();
            return;
        }
        // self is the controller's parent, so the controller goes at the latest with this object.
        // The callback rebuilds the menu for changes made while the window is open.
        auto *manager = new SavedPromptsManagerController(
            self->m_deps.saved, self->m_deps.beeper,
            [self] {
                if (self)
                    self->m_deps.rebuildIfOpen();
            },
            self);
        self->m_manager = manager;
        // When the controller closes, the menu is rebuilt. The controller is then deleted with
        // deleteLater, not from inside its own callback.
        manager->show([self, manager = QPointer(manager)] {
            if (self)
                self->m_deps.rebuildIfOpen();
            if (manager)
                manager->deleteLater();
        });
    });
}

SavedPromptsManagerController *MenuActions::savedPromptsManager() const
{
    return m_manager;
}

void MenuActions::editAPIKey(APIKeysStore::Field field)
{
    m_deps.present([self = QPointer(this), field] {
        if (self)
            self->presentAPIKeyAlert(field);
    });
}

void MenuActions::presentAPIKeyAlert(APIKeysStore::Field field)
{
    // A field with no key shows empty, with the placeholder.
    const QString current = effectiveKey(m_deps.apiKeys, field).value_or(QString());
    auto *alert = new Alert(Alert::Style::informational, keyDialogTitle(field),
                            QStringLiteral("Paste or edit your key. It will be stored in your system keyring."),
                            {QStringLiteral("Save"), QStringLiteral("Clear"), QStringLiteral("Cancel")});
    // The key is never shown, but stays in the field so that it can be replaced or kept as it is.
    auto *keyField = new QLineEdit;
    keyField->setEchoMode(QLineEdit::Password);
    // QLineEdit otherwise cuts text at 32767 characters. The limit is raised so that no key length
    // is truncated.
    keyField->setMaxLength(std::numeric_limits<int>::max());
    keyField->setPlaceholderText(QStringLiteral("sk-…"));
    keyField->setText(current);
    keyField->setFixedSize(340, 24);
    alert->setAccessoryWidget(keyField);

    // The keyboard goes to the field: typing a key must never land in the dialog's other parts.
    runAlertModally(alert, keyField, [self = QPointer(this), keyField, field, current](int button) {
        if (!self)
            return;
        if (button == 0) {
            const QString text = keyField->text();
            // A key from the environment must not land in the secret store by a Save the user
            // did not edit.
            if (text == current)
                return;
            self->setAPIKey(text.isEmpty() ? std::nullopt : std::optional<QString>(text), field);
        } else if (button == 1) {
            self->setAPIKey(std::nullopt, field);
        }
    });
}

void MenuActions::setAPIKey(const std::optional<QString> &value, APIKeysStore::Field field)
{
    // Starts the coroutine without awaiting it; the caller returns at once.
    saveAPIKey(this, value, field);
}

QCoro::Task<> MenuActions::saveAPIKey(QPointer<MenuActions> self, std::optional<QString> value, APIKeysStore::Field field)
{
    // Nobody awaits this task. The keychain functions have logged a failure; the user learns of it here.
    std::optional<QString> failure;
    try {
        co_await APIKeysStore::setKey(&self->m_deps.apiKeys, field, value);
    } catch (const UserFacingError &error) {
        failure = error.text();
    } catch (const CancelledError &) {
        co_return; // the store went with the application
    }
    // The object may have gone during the await, so it is checked before m_deps is touched. The
    // menu is rebuilt after a success and after a failure alike.
    if (!self)
        co_return;
    if (!failure)
        NotificationCenter::instance().post(APIKeysStore::didChange);
    self->m_deps.rebuildIfOpen();
    if (failure)
        self->showAPIKeyFailure(field, *failure);
}

void MenuActions::showAPIKeyFailure(APIKeysStore::Field field, const QString &reason)
{
    // The title is built now; for example, the OpenAI field gives "OpenAI API Key Not Saved".
    m_deps.present([title = keyDialogTitle(field) + QStringLiteral(" Not Saved"), reason] {
        runAlertModally(new Alert(Alert::Style::warning, title, reason, {QStringLiteral("OK")}), nullptr, {});
    });
}

QString MenuActions::shortcutSheetText()
{
    // The hot-key lines and most panel lines pass through the label helpers; the Esc line is shown
    // as written. The final empty entry makes the joined text end with a newline.
    const QStringList lines = {
        QStringLiteral("Global"),
        hotKeyLabel(QStringLiteral("  ⌃⌘Space — Open prompt panel")),
        hotKeyLabel(QStringLiteral("  ⇧⌘V — Clipboard history")),
        QString(),
        QStringLiteral("Prompt Panel"),
        inAppKeyLabel(QStringLiteral("  ⌘⏎ — Submit (paste)")),
        inAppKeyLabel(QStringLiteral("  ⇧⏎ — Ask (don't paste)")),
        QStringLiteral("  Esc — Close panel / Cancel request"),
        inAppKeyLabel(QStringLiteral("  ⌘S — Add context chip")),
        inAppKeyLabel(QStringLiteral("  ⌘D — Remove last context chip")),
        inAppKeyLabel(QStringLiteral("  ⌘H — Toggle Chat History")),
        inAppKeyLabel(QStringLiteral("  ⌘Y — Clear Chat History")),
        QString(),
    };
    return lines.join(QLatin1Char('\n'));
}

void MenuActions::showShortcuts()
{
    m_deps.present([self = QPointer(this)] {
        if (self)
            self->showShortcutsAlert(false);
    });
}

void MenuActions::showShortcutsOnStartupIfNeeded()
{
    // The stored choice defaults to false. If it is true, nothing is scheduled.
    if (UserDefaults::value(doNotShowShortcutsOnStartupKey, false).toBool())
        return;
    // After launch has finished.
    QTimer::singleShot(0, this, [this] {
        m_deps.present([self = QPointer(this)] {
            if (self)
                self->showShortcutsAlert(true);
        });
    });
}

void MenuActions::showShortcutsAlert(bool atStartup)
{
    auto *alert = new Alert(Alert::Style::informational, QStringLiteral("Shortcuts"), shortcutSheetText(),
                            {QStringLiteral("OK")});
    QCheckBox *doNotShow = nullptr;
    // The checkbox appears only at startup, and only then is the choice stored. It starts from the
    // stored value, which is normally false, since a true value returned early above.
    if (atStartup) {
        doNotShow = new QCheckBox(QStringLiteral("Do not show on startup"));
        doNotShow->setChecked(UserDefaults::value(doNotShowShortcutsOnStartupKey, false).toBool());
        doNotShow->setFixedSize(260, 18);
        alert->setAccessoryWidget(doNotShow);
    }
    // Focus goes to the checkbox when there is one, else to the first QPushButton found among the
    // alert's children.
    QWidget *focus = doNotShow ? static_cast<QWidget *>(doNotShow) : alert->findChild<QPushButton *>();
    // The button index is ignored, since the sheet has only "OK"; only the checkbox state is read.
    runAlertModally(alert, focus, [self = QPointer(this), doNotShow](int) {
        // Only the startup sheet stores the choice, so the menu can always show the sheet again.
        if (self && doNotShow)
            UserDefaults::setValue(doNotShowShortcutsOnStartupKey, doNotShow->isChecked());
    });
}

} // namespace tallowick
