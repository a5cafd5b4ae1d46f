#include "app/KeptWindowMenu.h"

#include <QCloseEvent>

namespace tallowick {

void KeptWindowMenu::closeEvent(QCloseEvent *event)
{
    // An accepted close destroys the window.
    event->ignore();
    hide();
}

} // namespace tallowick
