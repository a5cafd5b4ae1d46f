/*
 * Keeps a flag that is set when something closes and cleared on a later turn of the event loop;
 * when an outside click caused the close, clearing waits until that click's mouse release has been
 * delivered. A generation number makes timers from earlier sets do nothing.
 */
#include "panel/JustClosedFlag.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>

namespace tallowick {

JustClosedFlag::JustClosedFlag(QObject *parent)
    : QObject(parent)
{
}

void JustClosedFlag::set(QWidget *outsideClickTarget)
{
    m_set = true;
    ++m_generation;
    if (outsideClickTarget) {
        // The application filter is installed once, however often set is called before the
        // release.
        if (!m_awaitingRelease)
            qApp->installEventFilter(this);
        m_awaitingRelease = true;
    } else {
        clearOnNextTurn();
    }
}

bool JustClosedFlag::eventFilter(QObject *watched, QEvent *event)
{
    // The release reaches the application's filters before its widget; the flag must outlive
    // the widget's handling of it.
    if (m_awaitingRelease && event->type() == QEvent::MouseButtonRelease) {
        m_awaitingRelease = false;
        qApp->removeEventFilter(this);
        clearOnNextTurn();
    }
    return QObject::eventFilter(watched, event);
}

void JustClosedFlag::clearOnNextTurn()
{
    QTimer::singleShot(0, this, [this, generation = m_generation] {
        if (generation == m_generation && !m_awaitingRelease)
            m_set = false;
    });
}

} // namespace tallowick
