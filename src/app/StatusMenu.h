#pragma once

#include "chat/APIKeysStore.h"

#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>

class QAction;
class QMenu;
class QObject;

namespace tallowick {

// The pieces of the tray menu below the clipboard history. Every new action is a child of owner,
// every new submenu a child of the menu it hangs in, so that one rebuild can drop the previous
// build as a whole.
namespace statusmenu {

// Outside text as a menu item's title: "&" would otherwise mark a mnemonic, and a tab would start
// the key column.
QString literalTitle(const QString &text);

// An enabled item that runs onTrigger with the item's data when chosen.
QAction *addItem(QMenu *menu, QObject *owner, const QString &title, std::function<void(const QVariant &)> onTrigger,
                 const QVariant &data = {});
// A disabled item without action.
QAction *addLabel(QMenu *menu, QObject *owner, const QString &title);
QAction *addSeparator(QMenu *menu, QObject *owner);
QMenu *addSubmenu(QMenu *menu, const QString &title);

struct SavedPromptHandlers {
    std::function<void(int index)> insert, edit, remove;
    std::function<void()> add, manage;
};
void fillSavedPrompts(QMenu *submenu, QObject *owner, const QStringList &prompts, const SavedPromptHandlers &handlers);

// "OpenAI…  (masked)", "Anthropic…  (masked)", "Gemini…  (masked)", as the store describes them now.
void fillAPIKeys(QMenu *submenu, QObject *owner, APIKeysStore &keys, const std::function<void(APIKeysStore::Field)> &edit);

// One radio item per choice with its value as data; the one whose value is current is checked.
struct Choice {
    QString title;
    QString value;
};
void fillChoices(QMenu *submenu, QObject *owner, const QList<Choice> &choices, const QString &current,
                 const std::function<void(const QVariant &)> &select);

struct AccountHandlers {
    std::function<void()> upgrade, logout, registerAccount, login;
};
// Guest: "Register Account" (upgrade). Signed in: "Logout - <identity>". Signed out: "Register
// Account" and "Login".
void addAccountItems(QMenu *menu, QObject *owner, const AccountHandlers &handlers);

} // namespace statusmenu
} // namespace tallowick
