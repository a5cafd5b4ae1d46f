#include "panel/NonDraggingButton.h"

#include <QFontMetricsF>
#include <QtMath>

#include <algorithm>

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

QSize NonDraggingButton::sizeHint() const
{
    QSize size = QPushButton::sizeHint();
    if (text().isEmpty())
        return size;
    // The style's own margin leaves a title all but touching the border.
    const int image = icon().isNull() ? 0 : iconSize().width() + imageSpacing;
    // Whole pixels up: a title a fraction wider than its room would be cut.
    const int title = qCeil(QFontMetricsF(font()).horizontalAdvance(text()));
    size.setWidth(std::max(size.width(), title + image + 2 * labelInset));
    return size;
}

} // namespace tallowick
