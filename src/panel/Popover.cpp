#include "panel/Popover.h"

#include "panel/SmallWindowIcon.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

namespace tallowick {
namespace {

QRect availableAround(const QRect &globalRect, const QWidget *anchor)
{
    QScreen *screen = QGuiApplication::screenAt(globalRect.center());
    if (!screen && anchor)
        screen = anchor->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

} // namespace

Popover::Popover(QWidget *parent)
    : QFrame(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setFrameShape(QFrame::StyledPanel);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

Popover::~Popover()
{
    qApp->removeEventFilter(this);
}

void Popover::setBehavior(Behavior behavior)
{
    m_behavior = behavior;
}

void Popover::setTakesFocus(bool takesFocus)
{
    m_takesFocus = takesFocus;
    setAttribute(Qt::WA_ShowWithoutActivating, !takesFocus);
    setWindowFlag(Qt::WindowDoesNotAcceptFocus, !takesFocus);
}

void Popover::setContentWidget(QWidget *content)
{
    if (m_content == content)
        return;
    if (m_content)
        m_content->deleteLater();
    m_content = content;
    if (content)
        layout()->addWidget(content);
}

void Popover::setContentSize(const QSize &size)
{
    m_contentSize = size;
    setFixedSize(frameSizeFor(size));
}

QSize Popover::frameSizeFor(const QSize &contentSize) const
{
    const int frame = 2 * frameWidth();
    return contentSize + QSize(frame, frame);
}

void Popover::showRelativeTo(QWidget *anchor, const QRect &rect, Edge preferredEdge)
{
    m_anchor = anchor;
    present(QRect(anchor->mapToGlobal(rect.topLeft()), rect.size()), preferredEdge);
}

void Popover::showRelativeTo(const QRect &globalRect, Edge preferredEdge)
{
    m_anchor = nullptr;
    present(globalRect, preferredEdge);
}

void Popover::showAt(const QPoint &globalTopLeft)
{
    m_anchor = nullptr;
    presentAt(QRect(globalTopLeft, size()));
}

void Popover::showInFrame(QWidget *anchor, const QRect &frame)
{
    m_anchor = anchor;
    setContentSize(frame.size() - frameSizeFor(QSize(0, 0)));
    presentAt(frame);
}

QRect Popover::servedWindowFrame(const QWidget *anchor)
{
    // A preview's anchor is in a list popover, whose anchor is in the window they both serve.
    const QWidget *window = anchor ? anchor->window() : nullptr;
    while (const auto *popover = qobject_cast<const Popover *>(window))
        window = popover->m_anchor ? popover->m_anchor->window() : nullptr;
    return window && window->isVisible() ? window->frameGeometry() : QRect();
}

void Popover::present(const QRect &globalAnchor, Edge preferredEdge)
{
    const QRect available = availableAround(globalAnchor, m_anchor);
    presentAt(placement(globalAnchor, size(), preferredEdge, available, servedWindowFrame(m_anchor)));
}

void Popover::presentAt(const QRect &frame)
{
    // Placed before it maps: a window manager shows a window where it was mapped, and a move
    // after that comes later, or not at all while the manager is still placing it.
    setGeometry(frame);
    if (!m_shown) {
        m_shown = true;
        m_hadKeyboard = false;
        m_keyWindow = m_takesFocus ? nullptr : QApplication::activeWindow();
        // Closing destroys the window and showing makes it anew, and Qt sends each new window
        // its icon at every size it has. Set here: the panel's popovers are made before the
        // application has its icon.
        setWindowIcon(smallWindowIcon());
        qApp->installEventFilter(this);
        connect(qApp, &QGuiApplication::applicationStateChanged, this, &Popover::applicationStateChanged,
                Qt::UniqueConnection);
    }
    show();
    raise();
    // Only from one of our windows: while another application has the keyboard it keeps it, and
    // whoever shows a popover there on the user's own action gives it the keyboard itself.
    if (m_takesFocus && QGuiApplication::applicationState() == Qt::ApplicationActive)
        activateWindow();
}

bool Popover::holdsWindow(const QWidget *window) const
{
    // This popover, or a popover anchored inside it (a preview beside its list), at any depth.
    while (window) {
        if (window == this)
            return true;
        const auto *popover = qobject_cast<const Popover *>(window);
        if (!popover || !popover->m_anchor)
            return false;
        window = popover->m_anchor->window();
    }
    return false;
}

bool Popover::closesOnPressIn(const QWidget *window) const
{
    if (holdsWindow(window))
        return false;
    switch (m_behavior) {
    case Behavior::applicationDefined:
        return false;
    case Behavior::transient:
        return true;
    case Behavior::semitransient:
        return !m_anchor || window == m_anchor->window();
    }
    return false;
}

bool Popover::eventFilter(QObject *watched, QEvent *event)
{
    // Presses reach the window object first, then the widget under the mouse; only the widget
    // tells where the click lands. The press goes on to its target: a click on the button that
    // opened the popover closes the popover first, then reaches the button.
    if (m_shown && event->type() == QEvent::Hide && m_anchor && watched == m_anchor->window()) {
        close();
    } else if (m_shown && event->type() == QEvent::MouseButtonPress && watched->isWidgetType()) {
        auto *target = static_cast<QWidget *>(watched);
        if (closesOnPressIn(target->window())) {
            m_pendingClickTarget = target;
            close();
            m_pendingClickTarget = nullptr;
        }
    }
    return QFrame::eventFilter(watched, event);
}

void Popover::applicationStateChanged()
{
    // One that takes the keyboard counts the user as gone only once it has had it: a window of
    // ours that closed just before it showed leaves the application active for a moment, and the
    // change to inactive comes after, while the window manager is still to give this one the
    // keyboard.
    if (!m_shown || m_behavior != Behavior::transient || (m_takesFocus && !m_hadKeyboard))
        return;
    // Focus moving between two of our windows passes through a moment without an active
    // window; only a state that lasts into the next turn means the user went elsewhere.
    QTimer::singleShot(0, this, [this] {
        if (m_shown && QGuiApplication::applicationState() != Qt::ApplicationActive)
            close();
    });
}

void Popover::changeEvent(QEvent *event)
{
    QFrame::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && m_shown && isActiveWindow())
        m_hadKeyboard = true;
    // Some window systems activate every window they show or that is clicked, whatever its
    // hints say: a preview hands the keyboard straight back.
    if (event->type() == QEvent::ActivationChange && !m_takesFocus && isActiveWindow() && m_keyWindow)
        m_keyWindow->activateWindow();
}

void Popover::closeEvent(QCloseEvent *event)
{
    event->accept();
    finishClosing(m_pendingClickTarget);
}

void Popover::hideEvent(QHideEvent *event)
{
    QFrame::hideEvent(event);
    // Hidden by other means than closing.
    if (m_shown)
        finishClosing(nullptr);
}

void Popover::finishClosing(QWidget *outsideClickTarget)
{
    if (!m_shown)
        return;
    m_shown = false;
    qApp->removeEventFilter(this);
    const QPointer<Popover> self(this);
    Q_EMIT aboutToClose(outsideClickTarget);
    if (!self)
        return;
    hide();
    Q_EMIT closed();
}

} // namespace tallowick
