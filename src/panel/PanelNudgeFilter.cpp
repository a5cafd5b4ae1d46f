/*
 * Watches every event of the application and turns the panel's own Shift+Super+arrow presses into
 * moves computed by nudgeOffset.
 */
#include "panel/PanelNudgeFilter.h"

#include "panel/PanelPlacement.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

namespace tallowick {

PanelNudgeFilter::PanelNudgeFilter(QWidget *panel)
    : QObject(panel)
    , m_panel(panel)
{
    qApp->installEventFilter(this);
}

PanelNudgeFilter::~PanelNudgeFilter()
{
    qApp->removeEventFilter(this);
}

bool PanelNudgeFilter::eventFilter(QObject *watched, QEvent *event)
{
    // The panel is held by a QPointer, so after it is destroyed every event passes through.
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType() || !m_panel || !m_panel->isVisible())
        return QObject::eventFilter(watched, event);
    if (static_cast<QWidget *>(watched)->window() != m_panel)
        return QObject::eventFilter(watched, event);
    const auto *key = static_cast<QKeyEvent *>(event);
    const std::optional<QPoint> offset = nudgeOffset(key->key(), key->modifiers());
    if (!offset)
        return QObject::eventFilter(watched, event);
    m_panel->move(m_panel->pos() + *offset);
    // Returning true consumes the press, so the focused widget never receives the arrow.
    return true;
}

} // namespace tallowick
