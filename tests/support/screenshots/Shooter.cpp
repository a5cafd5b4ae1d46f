#include "Shooter.h"

#include "support/TestDeadline.h"

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QTest>
#include <QWindow>

namespace tallowick::screenshots {

namespace {

constexpr int kMargin = 8;
// No window of ours is smaller: a smaller picture caught a window before its first layout.
constexpr int kSmallestSide = 16;

// Grabs until the screen shows the area drawn and still: the window manager maps and paints
// windows in its own time, which on a loaded machine may be many seconds.
QImage settledGrab(const QRect &area)
{
    QScreen *screen = QGuiApplication::primaryScreen();
    QImage previous;
    QImage latest;
    // What the screen shows at the deadline, when it never settles.
    (void)QTest::qWaitFor(
        [&] {
            previous = latest;
            latest = screen->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
            return showsSomething(latest) && latest == previous;
        },
        test::testDeadlineMs());
    return latest;
}

// Where the desktop shows the window, frame included. QWidget::frameGeometry() keeps the frame
// margins Qt measured at the last move or resize: a dialog measured while the window manager was
// still building its frame (a 1 × 1 frame under load) stays 1 × 1 there, however long one waits.
// The native window measures them again at each configure event.
QRect frameOf(const QWidget *window)
{
    const QWindow *handle = window->windowHandle();
    return handle ? handle->frameGeometry() : window->frameGeometry();
}

QDialog *shownDialog(const QList<QWidget *> &before)
{
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (auto *dialog = qobject_cast<QDialog *>(window); dialog && dialog->isVisible() && !before.contains(dialog))
            return dialog;
    }
    return nullptr;
}

} // namespace

void Shooter::save(const QImage &image, const QString &name)
{
    const QString file = m_folder.filePath(name + QStringLiteral(".png"));
    if (image.width() < kSmallestSide || image.height() < kSmallestSide)
        m_failures.append(name + QStringLiteral(" (too small)"));
    else if (!showsSomething(image))
        m_failures.append(name + QStringLiteral(" (blank)"));
    else if (!image.save(file))
        m_failures.append(name + QStringLiteral(" (not saved)"));
}

void Shooter::window(QWidget *window, const QString &name)
{
    if (!QTest::qWaitForWindowExposed(window, test::testDeadlineMs())) {
        m_failures.append(name + QStringLiteral(" (not shown)"));
        return;
    }
    QCoreApplication::sendPostedEvents();
    save(window->grab().toImage(), name);
}

void Shooter::screenArea(const QRect &area, const QString &name)
{
    save(settledGrab(area), name);
}

void Shooter::windows(const QList<QWidget *> &windows, const QString &name)
{
    QRect area;
    for (QWidget *window : windows) {
        // Exposed comes before the window manager has framed a dialog at its laid-out size.
        const auto placed = [window] {
            const QRect frame = frameOf(window);
            return frame.width() >= kSmallestSide && frame.height() >= kSmallestSide;
        };
        if (!QTest::qWaitForWindowExposed(window, test::testDeadlineMs())) {
            m_failures.append(name + QStringLiteral(" (not shown)"));
            return;
        }
        if (!QTest::qWaitFor(placed, test::testDeadlineMs())) {
            m_failures.append(name + QStringLiteral(" (not framed)"));
            return;
        }
        area |= frameOf(window);
    }
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    screenArea(area.adjusted(-kMargin, -kMargin, kMargin, kMargin) & screen, name);
}

void Shooter::dialog(const std::function<void()> &trigger, const QString &name)
{
    const QList<QWidget *> before = QApplication::topLevelWidgets();
    trigger();
    QDialog *dialog = nullptr;
    (void)QTest::qWaitFor([&] { return (dialog = shownDialog(before)) != nullptr; }, test::testDeadlineMs());
    if (!dialog) {
        m_failures.append(name + QStringLiteral(" (no dialog)"));
        return;
    }
    windows({dialog}, name);
    dialog->reject();
    if (!QTest::qWaitFor([&] { return !shownDialog(before); }, test::testDeadlineMs()))
        m_failures.append(name + QStringLiteral(" (did not close)"));
}

void Shooter::menu(QMenu *menu, const QPoint &point, const QStringList &path, const QString &name)
{
    menu->popup(point);
    QList<QWidget *> open{menu};
    QMenu *current = menu;
    for (const QString &title : path) {
        if (!QTest::qWaitForWindowExposed(current, test::testDeadlineMs()))
            break;
        QAction *item = nullptr;
        for (QAction *action : current->actions()) {
            if (action->text() == title && action->menu())
                item = action;
        }
        if (!item)
            break;
        current->setActiveAction(item);
        QTest::keyClick(current, Qt::Key_Right);
        current = item->menu();
        open.append(current);
    }
    if (open.size() == path.size() + 1)
        windows(open, name);
    else
        m_failures.append(name);
    while (QWidget *popup = QApplication::activePopupWidget())
        popup->close();
}

} // namespace tallowick::screenshots
