/*
 * Builds the tray menu's lower entries from outside data and callbacks. Every entry goes through
 * addItem, addLabel, addSeparator or addSubmenu, and the fill functions lay out saved prompts,
 * API-key rows, radio choices and account items with them. Each handler is wrapped into a callback
 * that takes the item's data, so one handler can serve many items, each telling them apart by the
 * index or value stored on the item. The menu has to be rebuilt whenever the prompts, keys or
 * sign-in state change, because items hold only what was true when they were built.
 */
#include "app/StatusMenu.h"

#include "chat/LocalAuthStore.h"
#include "panel/DisplayText.h"
#include "panel/SymbolImages.h"
#include "platform/Text.h"
#include "platform/UserDefaults.h"

#include <QActionGroup>
#include <QMenu>

namespace tallowick::statusmenu {

namespace {

// addItem plus an icon looked up by symbol name; data defaults to an empty QVariant for items
// whose handler ignores it.
QAction *addSymbolItem(QMenu *menu, QObject *owner, const QString &title, const QString &symbol,
                       std::function<void(const QVariant &)> onTrigger, const QVariant &data = {})
{
    QAction *action = addItem(menu, owner, title, std::move(onTrigger), data);
    action->setIcon(symbolImage(symbol));
    return action;
}

// Turns an index handler into a data handler: an item whose data is 2 calls handler(2); data that
// is not a number reaches it as 0.
std::function<void(const QVariant &)> byIndex(const std::function<void(int)> &handler)
{
    return [handler](const QVariant &data) { handler(data.toInt()); };
}

// For items that carry no data: the value passed in is dropped.
std::function<void(const QVariant &)> plain(const std::function<void()> &handler)
{
    return [handler](const QVariant &) { handler(); };
}

} // namespace

// For example, "R&D\tnotes" becomes "R&&D notes". The copy is needed because replace changes the
// string it is called on.
QString literalTitle(const QString &text)
{
    QString title = text;
    return title.replace(u'&', QStringLiteral("&&")).replace(u'\t', u' ');
}

QAction *addItem(QMenu *menu, QObject *owner, const QString &title, std::function<void(const QVariant &)> onTrigger,
                 const QVariant &data)
{
    // Parented to owner rather than the menu, so deleting owner removes every item of a build at
    // once.
    auto *action = new QAction(title, owner);
    action->setData(data);
    // The data is read when the item fires, not when it is built. The owner is the connection's
    // context, so the connection ends with owner.
    QObject::connect(action, &QAction::triggered, owner,
                     [action, onTrigger = std::move(onTrigger)] { onTrigger(action->data()); });
    menu->addAction(action);
    return action;
}

QAction *addLabel(QMenu *menu, QObject *owner, const QString &title)
{
    auto *action = new QAction(title, owner);
    // Disabled and left unconnected, so choosing it does nothing.
    action->setEnabled(false);
    menu->addAction(action);
    return action;
}

QAction *addSeparator(QMenu *menu, QObject *owner)
{
    auto *action = new QAction(owner);
    action->setSeparator(true);
    menu->addAction(action);
    return action;
}

QMenu *addSubmenu(QMenu *menu, const QString &title)
{
    // Tooltips are turned on so the prompt rows of fillSavedPrompts show the full prompt text.
    auto *submenu = new QMenu(title, menu);
    submenu->setToolTipsVisible(true);
    menu->addMenu(submenu);
    return submenu;
}

void fillSavedPrompts(QMenu *submenu, QObject *owner, const QStringList &prompts, const SavedPromptHandlers &handlers)
{
    // An empty list gets only this label, no separator, and then the add and manage items.
    if (prompts.isEmpty())
        addLabel(submenu, owner, QStringLiteral("No saved prompts"));
    // Each prompt gets its own submenu. Its three items store i, the prompt's position in this
    // build's list, so a handler indexes the list as it was when the menu was built.
    for (int i = 0; i < prompts.size(); ++i) {
        const QString title = literalTitle(savedPromptTitle(prompts[i]));
        QMenu *promptMenu = addSubmenu(submenu, title);
        // The submenu's menuAction is the row shown in the parent menu, so the tooltip and icon go
        // on it.
        QAction *item = promptMenu->menuAction();
        item->setToolTip(plainToolTip(prompts[i]));
        item->setIcon(symbolImage(QStringLiteral("text.badge.plus")));
        addSymbolItem(promptMenu, owner, QStringLiteral("Insert"), QStringLiteral("arrow.down.doc"),
                      byIndex(handlers.insert), i);
        addSymbolItem(promptMenu, owner, QStringLiteral("Edit…"), QStringLiteral("pencil"), byIndex(handlers.edit), i);
        addSymbolItem(promptMenu, owner, QStringLiteral("Delete"), QStringLiteral("trash"), byIndex(handlers.remove), i);
    }
    if (!prompts.isEmpty())
        addSeparator(submenu, owner);
    addSymbolItem(submenu, owner, QStringLiteral("Add Saved Prompt…"), QStringLiteral("plus.circle"), plain(handlers.add));
    addSymbolItem(submenu, owner, QStringLiteral("Manage Saved Prompts…"), QStringLiteral("slider.horizontal.3"),
                  plain(handlers.manage));
}

void fillAPIKeys(QMenu *submenu, QObject *owner, APIKeysStore &keys, const std::function<void(APIKeysStore::Field)> &edit)
{
    struct Row {
        const char *vendor;
        const char *provider;
        APIKeysStore::Field field;
    };
    // vendor is the shown name and provider the key the store is asked about.
    static constexpr Row rows[] = {{"OpenAI", "openai", APIKeysStore::Field::openAI},
                                   {"Anthropic", "anthropic", APIKeysStore::Field::anthropic},
                                   {"Gemini", "gemini", APIKeysStore::Field::gemini}};
    for (const Row &row : rows) {
        // Two spaces come before the parenthesis. The whole title goes through literalTitle
        // because the store's description is outside text.
        const QString title = QStringLiteral("%1…  (%2)").arg(QLatin1StringView(row.vendor),
                                                             keys.maskedKeyDescription(QLatin1StringView(row.provider)));
        addSymbolItem(submenu, owner, literalTitle(title), QStringLiteral("key.fill"),
                      [edit, field = row.field](const QVariant &) { edit(field); });
    }
}

void fillChoices(QMenu *submenu, QObject *owner, const QList<Choice> &choices, const QString &current,
                 const std::function<void(const QVariant &)> &select)
{
    // One of them always holds: menus draw the members of an exclusive group with radio marks.
    auto *group = new QActionGroup(owner);
    group->setExclusive(true);
    for (const Choice &choice : choices) {
        // Each choice's value is its item's data, so select receives the chosen value.
        QAction *item = addItem(submenu, owner, choice.title, select, choice.value);
        item->setCheckable(true);
        group->addAction(item);
        // Checked after joining the group: if no value equals current, nothing is checked, and if
        // several do, the last one stays checked, because the exclusive group unchecks the earlier
        // ones.
        item->setChecked(choice.value == current);
    }
}

void addAccountItems(QMenu *menu, QObject *owner, const AccountHandlers &handlers)
{
    // No access token means signed out: both entries are shown and nothing else.
    if (!LocalAuthStore::accessToken()) {
        addItem(menu, owner, QStringLiteral("Register Account"), plain(handlers.registerAccount));
        addItem(menu, owner, QStringLiteral("Login"), plain(handlers.login));
        return;
    }
    // A guest has a token, but its one entry runs upgrade rather than registerAccount.
    if (UserDefaults::value(LocalAuthStore::isGuestKey).toBool()) {
        addItem(menu, owner, QStringLiteral("Register Account"), plain(handlers.upgrade));
        return;
    }
    // An identity that is missing or whitespace only is shown as "(unknown)".
    QString identity = text::trimmed(UserDefaults::value(LocalAuthStore::identityKey).toString());
    if (identity.isEmpty())
        identity = QStringLiteral("(unknown)");
    addItem(menu, owner, literalTitle(QStringLiteral("Logout - ") + identity), plain(handlers.logout));
}

} // namespace tallowick::statusmenu
