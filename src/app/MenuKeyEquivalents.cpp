#include "app/MenuKeyEquivalents.h"

#include <QKeyEvent>
#include <QMenu>

namespace tallowick {

namespace {

QAction *findItem(const QMenu &menu, const QKeySequence &keys)
{
    for (QAction *action : menu.actions()) {
        if (!action->isEnabled() || !action->isVisible() || action->isSeparator())
            continue;
        if (QMenu *submenu = action->menu()) {
            if (QAction *found = findItem(*submenu, keys))
                return found;
        } else if (!action->shortcut().isEmpty() && action->shortcut() == keys) {
            return action;
        }
    }
    return nullptr;
}

} // namespace

MenuKeyEquivalents::MenuKeyEquivalents(QMenu &menu, QObject *parent) : QObject(parent), m_menu(menu)
{
    m_menu.installEventFilter(this);
}

void MenuKeyEquivalents::watchSubmenus()
{
    // Installing again is harmless: an object's filter runs once however often it was installed.
    for (QMenu *submenu : m_menu.findChildren<QMenu *>())
        submenu->installEventFilter(this);
}

QAction *MenuKeyEquivalents::itemFor(const QKeyEvent &key) const
{
    const Qt::KeyboardModifiers modifiers = key.modifiers() & ~Qt::KeypadModifier;
    return findItem(m_menu, QKeySequence(QKeyCombination(modifiers, Qt::Key(key.key()))));
}

bool MenuKeyEquivalents::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::ShortcutOverride)
        return QObject::eventFilter(watched, event);
    QAction *item = itemFor(*static_cast<QKeyEvent *>(event));
    if (!item)
        return QObject::eventFilter(watched, event);
    if (type == QEvent::ShortcutOverride) {
        // The key goes to the menu, never to a shortcut of a window behind it.
        event->accept();
        return true;
    }
    // As a click: the whole menu closes first, then the item runs.
    m_menu.hide();
    item->trigger();
    return true;
}

} // namespace tallowick
