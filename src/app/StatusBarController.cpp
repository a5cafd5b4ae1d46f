#include "app/StatusBarController.h"

#include "app/Appearance.h"
#include "app/ClipPaste.h"
#include "app/KeptWindowMenu.h"
#include "app/PasteRouter.h"
#include "app/StatusMenu.h"
#include "app/AppIcons.h"
#include "capture/ClipboardStore.h"
#include "capture/PasteboardWatcher.h"
#include "panel/KeyLabels.h"
#include "panel/SmallWindowIcon.h"

#include <QCursor>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>

namespace tallowick {

namespace {

// A paste chosen in the menu waits this long for the menu to be gone before its key goes out.
constexpr PasteCoordinator::KeyTiming kMenuPasteTiming{50, false};

QKeySequence keyEquivalent(const char *glyphs)
{
    return QKeySequence(inAppKeyLabel(QString::fromUtf8(glyphs)));
}

std::optional<QString> stringValue(const QVariant &value)
{
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

} // namespace

StatusBarController::StatusBarController(Dependencies deps, QObject *parent)
    : QObject(parent),
      m_deps(deps),
      m_actions(MenuActions::Dependencies{m_saved, deps.apiKeys, deps.chatHistory, deps.paster, deps.beeper,
                                          [this](std::function<void()> action) { presentAfterMenuCloses(std::move(action)); },
                                          [this] { return m_menuTarget; }, [this] { rebuildIfOpen(); }}),
      m_account(deps.accountSession, deps.beeper,
                [this](std::function<void()> action) { presentAfterMenuCloses(std::move(action)); },
                [this] { rebuildIfOpen(); }),
      m_menu(std::make_unique<KeptWindowMenu>()),
      m_keyEquivalents(*m_menu)
{
    // The key texts of the menu come from the stored keys, read on a worker before the menu first
    // opens; a menu open meanwhile shows them as loading and is rebuilt when the read ends.
    connect(&m_deps.apiKeys, &APIKeysStore::loadFinished, this, &StatusBarController::rebuildIfOpen);
    m_deps.apiKeys.startLoading();

    m_menu->setToolTipsVisible(true);
    // Its submenus, made anew at each rebuild, get new windows, and Qt sends a new window its icon
    // at every size it has: the application's sizes cost more than building the menu. Submenus
    // take their parent's icon.
    m_menu->setWindowIcon(smallWindowIcon());
    connect(m_menu.get(), &QMenu::aboutToShow, this, &StatusBarController::menuWillOpen);
    connect(m_menu.get(), &QMenu::aboutToHide, this, &StatusBarController::menuDidClose);

    m_statusItem = std::make_unique<QSystemTrayIcon>(trayIcon());
    m_statusItem->setToolTip(toolTip);
    m_statusItem->setContextMenu(m_menu.get());
    // A left click opens the same menu as the right one.
    connect(m_statusItem.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            m_menu->popup(QCursor::pos());
    });
    m_statusItem->show();

    // Queued, so that a rebuild reads the history once the change is stored, never in the middle
    // of the store's own work.
    connect(&m_deps.store, &ClipboardStore::itemsChanged, this, [this] {
        m_thumbnails.prefetch(m_deps.store.items());
        rebuildIfOpen();
    }, Qt::QueuedConnection);
    m_thumbnails.prefetch(m_deps.store.items());
}

StatusBarController::~StatusBarController() = default;

void StatusBarController::menuWillOpen()
{
    m_menuTarget = m_deps.focus.frontmostApplication();
    m_menuOpen = true;
    // Keys that could not be read are asked for again, once per opening: the menu shows them as
    // loading and is rebuilt when the store answers.
    m_deps.apiKeys.startLoading();
    rebuildMenu();
}

void StatusBarController::menuDidClose()
{
    m_menuOpen = false;
}

void StatusBarController::rebuildIfOpen()
{
    if (m_menuOpen)
        rebuildMenu();
}

void StatusBarController::rebuildMenu()
{
    using namespace statusmenu;

    // The rebuild may run inside an action's own signal: the previous build is only detached here
    // and goes once control is back in the event loop.
    const QList<QMenu *> previousSubmenus = m_menu->findChildren<QMenu *>(Qt::FindDirectChildrenOnly);
    m_menu->clear();
    for (QMenu *submenu : previousSubmenus)
        submenu->deleteLater();
    if (m_menuOwner)
        m_menuOwner->deleteLater();
    auto *owner = new QObject(this);
    m_menuOwner = owner;
    QMenu *menu = m_menu.get();

    appendClipboardHistoryItems(menu, owner, m_deps.store.items(), m_thumbnails,
                                [this](const QUuid &clipId) { copyFromHistory(clipId); });
    addSeparator(menu, owner);
    fillSavedPrompts(addSubmenu(menu, QStringLiteral("Saved Prompts")), owner, m_saved.prompts(),
                     {[this](int i) { m_actions.insertSavedPrompt(i); }, [this](int i) { m_actions.editSavedPrompt(i); },
                      [this](int i) { m_actions.removeSavedPrompt(i); }, [this] { m_actions.addSavedPrompt(); },
                      [this] { m_actions.manageSavedPrompts(); }});
    addSeparator(menu, owner);
    fillAPIKeys(addSubmenu(menu, QStringLiteral("API Keys")), owner, m_deps.apiKeys,
                [this](APIKeysStore::Field field) { m_actions.editAPIKey(field); });
    const ModelStore::Choice selected = m_modelStore.selected();
    QList<Choice> models;
    for (const ModelStore::Choice &choice : m_modelStore.choices())
        models.append({literalTitle(choice.menuTitle), choice.id});
    fillChoices(addSubmenu(menu, literalTitle(QStringLiteral("Model - ") + selected.menuTitle)), owner, models,
                selected.id, [this](const QVariant &id) { selectModel(id); });
    addSeparator(menu, owner);
    addAccountItems(menu, owner,
                    {[this] { m_account.upgradeGuestAccount(); }, [this] { m_account.logoutLocalProxy(); },
                     [this] { m_account.registerLocalProxy(); }, [this] { m_account.loginToLocalProxy(); }});
    addSeparator(menu, owner);
    appendSettingsItems(owner);
    m_keyEquivalents.watchSubmenus();
}

void StatusBarController::appendSettingsItems(QObject *owner)
{
    using namespace statusmenu;
    QMenu *menu = m_menu.get();
    fillChoices(addSubmenu(menu, QStringLiteral("Appearance")), owner,
                {{QStringLiteral("Light"), QStringLiteral("light")}, {QStringLiteral("Dark"), QStringLiteral("dark")}},
                m_appearanceStore.isDark() ? QStringLiteral("dark") : QStringLiteral("light"),
                [this](const QVariant &value) { selectAppearance(value); });
    fillChoices(addSubmenu(menu, QStringLiteral("Size")), owner,
                {{QStringLiteral("Normal"), QStringLiteral("normal")}, {QStringLiteral("Large"), QStringLiteral("large")}},
                m_promptPanelSizeStore.isLarge() ? QStringLiteral("large") : QStringLiteral("normal"),
                [this](const QVariant &value) { selectPromptPanelSize(value); });
    addSeparator(menu, owner);
    addItem(menu, owner, m_paused ? QStringLiteral("Resume Watching") : QStringLiteral("Pause Watching"),
            [this](const QVariant &) { togglePause(); })
        ->setShortcut(keyEquivalent("⌘P"));
    addItem(menu, owner, QStringLiteral("Clear Clipboard"), [this](const QVariant &) { clearHistory(); })
        ->setShortcut(keyEquivalent("⌘T"));
    addItem(menu, owner, QStringLiteral("Clear Chat History"), [this](const QVariant &) { m_actions.clearChatHistory(); })
        ->setShortcut(keyEquivalent("⌘Y"));
    addItem(menu, owner, QStringLiteral("Shortcuts"), [this](const QVariant &) { m_actions.showShortcuts(); });
    addItem(menu, owner, QStringLiteral("Quit tallowick"), [this](const QVariant &) { quitApp(); })
        ->setShortcut(keyEquivalent("⌘Q"));
}

void StatusBarController::presentAfterMenuCloses(std::function<void()> action)
{
    m_menu->hide();
    QTimer::singleShot(presentDelayMs, this, std::move(action));
}

void StatusBarController::showShortcutsOnStartupIfNeeded()
{
    m_actions.showShortcutsOnStartupIfNeeded();
}

void StatusBarController::copyFromHistory(const QUuid &clipId)
{
    const std::optional<ClipItem> clip = clipWithId(m_deps.store.items(), clipId);
    if (!clip)
        return;
    m_menu->hide();
    // Into the window that was active when the menu opened, never whatever is active by now.
    m_deps.paster.pasteClip(*clip, m_menuTarget, kMenuPasteTiming);
}

void StatusBarController::clearHistory()
{
    m_deps.store.clear();
}

void StatusBarController::selectModel(const QVariant &id)
{
    const std::optional<QString> text = stringValue(id);
    if (!text)
        return;
    m_modelStore.select(*text);
    rebuildIfOpen();
}

void StatusBarController::selectAppearance(const QVariant &value)
{
    const std::optional<QString> text = stringValue(value);
    if (text != QStringLiteral("light") && text != QStringLiteral("dark"))
        return;
    m_appearanceStore.setDark(*text == QStringLiteral("dark"));
    applyAppearance(m_appearanceStore.isDark());
    rebuildIfOpen();
}

void StatusBarController::selectPromptPanelSize(const QVariant &value)
{
    const std::optional<QString> text = stringValue(value);
    if (text != QStringLiteral("normal") && text != QStringLiteral("large"))
        return;
    m_promptPanelSizeStore.setLarge(*text == QStringLiteral("large"));
    rebuildIfOpen();
}

void StatusBarController::togglePause()
{
    m_paused = !m_paused;
    if (m_paused)
        m_deps.watcher.stop();
    else
        m_deps.watcher.start();
    rebuildIfOpen();
}

void StatusBarController::quitApp()
{
    m_deps.quit();
}

} // namespace tallowick
