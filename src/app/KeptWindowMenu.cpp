#include "app/KeptWindowMenu.h"

#include <QWindow>

namespace tallowick {

void KeptWindowMenu::showEvent(QShowEvent *event)
{
    QMenu::showEvent(event);
    // The window exists once the menu shows; a filter installed again runs once all the same.
    windowHandle()->installEventFilter(this);
}

bool KeptWindowMenu::eventFilter(QObject *watched, QEvent *event)
{
    // An accepted close that reaches the window destroys it, and a refused one ends a quit: the
    // close stops here, accepted, with the menu hidden.
    if (event->type() == QEvent::Close && watched == windowHandle()) {
        hide();
        return true;
    }
    return QMenu::eventFilter(watched, event);
}

} // namespace tallowick
