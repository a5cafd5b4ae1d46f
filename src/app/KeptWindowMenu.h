#pragma once

#include <QMenu>

namespace tallowick {

// A menu that keeps its window between openings: Qt destroys the window of a menu that closes and
// makes it anew at the next opening, with every property it carries sent to the X server again.
// A close of its window only hides it, and counts as done: a quit, which closes every window
// and stops at the first that refuses, goes on.
class KeptWindowMenu : public QMenu {
    Q_OBJECT
public:
    using QMenu::QMenu;

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
};

} // namespace tallowick
