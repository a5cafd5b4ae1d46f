#pragma once

#include <QMenu>

namespace tallowick {

// A menu that keeps its window between openings: Qt destroys the window of a menu that closes and
// makes it anew at the next opening, with every property it carries sent to the X server again.
// Closing only hides it.
class KeptWindowMenu : public QMenu {
    Q_OBJECT
public:
    using QMenu::QMenu;

protected:
    void closeEvent(QCloseEvent *event) override;
};

} // namespace tallowick
