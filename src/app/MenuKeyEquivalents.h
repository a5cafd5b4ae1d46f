#pragma once

#include <QObject>

class QAction;
class QKeyEvent;
class QMenu;

namespace tallowick {

// Makes the keys a menu shows beside its items work while the menu is open, in the menu and in any
// of its submenus, as a click on the item would: the menu closes and the item runs. Qt looks an
// item's key up only through a menu bar of the active window, which a tray menu does not have, so
// the open menu would swallow the key. Main thread only.
class MenuKeyEquivalents : public QObject {
public:
    MenuKeyEquivalents(QMenu &menu, QObject *parent = nullptr);

    // Listens to the submenus the menu holds now; called after every rebuild.
    void watchSubmenus();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The enabled item of the menu or its submenus whose key the event is, if any.
    QAction *itemFor(const QKeyEvent &key) const;

    QMenu &m_menu;
};

} // namespace tallowick
