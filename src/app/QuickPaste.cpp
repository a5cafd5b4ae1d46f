/*
 * Opens the quick-paste list at the pointer and routes its pick. showQuickPastePopover records the
 * prompt, builds a ClipboardPopoverVC inside a transient Popover that deletes itself on close, and
 * focuses its search field on the next turn. A pick looks the clip up again by its identity,
 * closes the list and hands the clip to the paste router. m_popover is a guarded pointer, so once
 * the popover is deleted, the focus and close calls find it null and do nothing.
 */
#include "app/QuickPaste.h"

#include "app/ClipHistoryMenu.h"
#include "app/ClipPaste.h"
#include "app/FocusKeeper.h"
#include "app/PasteCoordinator.h"
#include "app/PasteRouter.h"
#include "app/QuickPastePlacement.h"
#include "capture/ClipboardStore.h"
#include "panel/ClipboardPopoverVC.h"
#include "panel/MouseAnchorWindow.h"
#include "panel/Popover.h"
#include "platform/Beeper.h"
#include "platform/FocusControl.h"

#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <QTimer>
#include <QWidget>

namespace tallowick {

namespace {

constexpr QSize kContentSize(360, 260);

QRect visibleFrameAt(QPoint point)
{
    QScreen *screen = QGuiApplication::screenAt(point);
    // Falls back to the primary screen when the pointer is on no screen; the rect is empty only
    // when there is no screen at all.
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

} // namespace

QuickPaste::QuickPaste(ClipboardStore &store, FocusKeeper &focusKeeper, FocusControl &focus,
                       PasteRouter &paster, Beeper &beeper, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_focusKeeper(focusKeeper)
    , m_focus(focus)
    , m_paster(paster)
    , m_beeper(beeper)
{
}

QuickPaste::~QuickPaste()
{
    delete m_popover; // a top-level window: nothing else owns it
}

void QuickPaste::setPromptPanel(QWidget *panel)
{
    m_panel = panel;
}

void QuickPaste::setThumbnails(const ClipThumbnails *thumbnails)
{
    m_thumbnails = thumbnails;
}

void QuickPaste::orderOutPanelUnlessKey()
{
    // A panel that is the active window stays, so the list can open over it.
    if (m_panel && m_panel->isVisible() && !m_panel->isActiveWindow())
        m_panel->hide();
}

void QuickPaste::showQuickPastePopover(int maxRows, quint32 userTime)
{
    orderOutPanelUnlessKey();
    // The focus keeper passes over our own windows, so the panel is looked for first.
    const std::optional<AppHandle> frontmost = m_focus.frontmostApplication();
    // Kept only when the frontmost window is the prompt panel; otherwise the pick goes to the
    // focus keeper's previous application.
    m_promptAtOpening = m_paster.isPrompt(frontmost) ? frontmost : std::nullopt;
    m_focusKeeper.recordFrontmost();
    // The old list closes and deletes itself before m_popover is replaced.
    closeQuickPaste();

    auto *list = new ClipboardPopoverVC;
    list->setMaxRows(maxRows);
    if (m_thumbnails)
        list->setKnownThumbnails([thumbnails = m_thumbnails](const ClipItem &clip) {
            // The captured QPointer reads null once the thumbnails are destroyed, giving an empty
            // icon instead.
            return thumbnails ? thumbnails->known(clip) : QIcon();
        });
    list->setItems(m_store.items());
    // The identity, not the row: the history may have changed since the list was filled.
    list->onPick = [this](int, const ClipItem &clip) {
        pasteQuickPasteItem(clip.id);
        closeQuickPaste();
    };
    list->onClose = [this] { closeQuickPaste(); };

    auto *popover = new Popover;
    popover->setAttribute(Qt::WA_DeleteOnClose);
    popover->setBehavior(Popover::Behavior::transient);
    popover->setContentWidget(list);
    popover->setContentSize(kContentSize);
    m_popover = popover;

    // Its own rule beside the pointer, read once the list is built, and set before the list shows.
    const QPoint mouse = MouseAnchorWindow::atMouse().anchorRect().topLeft();
    popover->showAt(quickPastePosition(mouse, popover->size(), visibleFrameAt(mouse)));

    m_focus.raiseOwnWindow(popover->windowHandle(), userTime);
    // Deferred to a turn after the showing, with popover as context, so nothing runs if the
    // popover is already gone.
    QTimer::singleShot(0, popover, [this] { focusQuickPasteSearch(); });
}

void QuickPaste::focusQuickPasteSearch()
{
    if (!m_popover)
        return;
    m_popover->raise();
    if (auto *list = qobject_cast<ClipboardPopoverVC *>(m_popover->contentWidget())) {
        list->search()->setFocus();
        list->search()->selectAll();
    }
}

void QuickPaste::pasteQuickPasteItem(const QUuid &clipId)
{
    const std::optional<ClipItem> clip = clipWithId(m_store.items(), clipId);
    if (!clip) {
        m_beeper.beep();
        return;
    }
    closeQuickPaste();
    m_paster.pasteClip(*clip, m_promptAtOpening ? m_promptAtOpening : m_focusKeeper.previousApp(),
                       PasteCoordinator::quickPasteTiming);
}

void QuickPaste::closeQuickPaste()
{
    if (m_popover)
        m_popover->close();
}

} // namespace tallowick
