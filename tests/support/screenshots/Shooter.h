#pragma once

#include "ShowsSomething.h"

#include <QDir>
#include <QImage>
#include <QRect>
#include <QStringList>

#include <functional>

class QMenu;
class QWidget;

namespace tallowick::screenshots {

// Saves pictures of our windows as the desktop shows them, one PNG per name, and keeps a list of
// what could not be taken.
class Shooter {
public:
    explicit Shooter(const QDir &folder) : m_folder(folder) {}

    // The window as it draws itself.
    void window(QWidget *window, const QString &name);
    // What the screen shows in the area: several windows together, with the window manager's frames.
    void screenArea(const QRect &area, const QString &name);
    // The area around the windows, once every one of them is on the screen.
    void windows(const QList<QWidget *> &windows, const QString &name);
    // The first dialog of ours that trigger brings up, then closes it.
    void dialog(const std::function<void()> &trigger, const QString &name);
    // The menu open at point, and each submenu on the way to the item path names.
    void menu(QMenu *menu, const QPoint &point, const QStringList &path, const QString &name);

    const QStringList &failures() const { return m_failures; }

private:
    void save(const QImage &image, const QString &name);

    QDir m_folder;
    QStringList m_failures;
};

} // namespace tallowick::screenshots
