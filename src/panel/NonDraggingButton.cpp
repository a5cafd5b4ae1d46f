#include "panel/NonDraggingButton.h"

namespace tallowick {

NonDraggingButton::NonDraggingButton(QWidget *parent)
    : QPushButton(parent)
{
}

NonDraggingButton::NonDraggingButton(const QString &text, QWidget *parent)
    : QPushButton(text, parent)
{
}

NonDraggingButton::NonDraggingButton(const QIcon &icon, const QString &text, QWidget *parent)
    : QPushButton(icon, text, parent)
{
}

} // namespace tallowick
