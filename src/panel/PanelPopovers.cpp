/*
 * Owns the three popovers of the prompt panel and opens each one with a freshly built list,
 * beeping when a list has nothing to show. Every popover's aboutToClose goes to willClose, which
 * closes the list's preview, sets the just-closed flag of the context and history popovers and
 * asks for the keyboard back. showContext and toggleHistory read those flags, so the click that
 * closed a popover does not reopen it. The history turns the user selected live here across
 * openings and feed the history button's title.
 */
#include "panel/PanelPopovers.h"

#include "panel/ChatHistoryVC.h"
#include "panel/ChipButton.h"
#include "panel/ChipListView.h"
#include "panel/ContextListVC.h"
#include "panel/ContextSelection.h"
#include "panel/DisplayText.h"
#include "panel/JustClosedFlag.h"
#include "panel/Popover.h"
#include "panel/PopoverTableView.h"
#include "panel/PromptPanelSizeStore.h"
#include "panel/SavedPromptsVC.h"
#include "platform/Beeper.h"

#include <QGuiApplication>
#include <QTimer>

namespace tallowick {

PanelPopovers::PanelPopovers(PopoverAnchors anchors, const ContextSelection &selection, PopoverSources sources,
                             Beeper &beeper, Pasteboard &pasteboard)
    : m_anchors(anchors)
    , m_selection(selection)
    , m_sources(std::move(sources))
    , m_beeper(beeper)
    , m_pasteboard(pasteboard)
    , m_history(new Popover(&anchors.panel))
    , m_saved(new Popover(&anchors.panel))
    , m_context(new Popover(&anchors.panel))
    , m_justClosedHistory(new JustClosedFlag(this))
    , m_justClosedContext(new JustClosedFlag(this))
{
    m_history->setBehavior(Popover::Behavior::semitransient);
    m_saved->setBehavior(Popover::Behavior::transient);
    m_context->setBehavior(Popover::Behavior::semitransient);
    m_history->setObjectName(QStringLiteral("historyPopover"));
    m_saved->setObjectName(QStringLiteral("savedPromptsPopover"));
    m_context->setObjectName(QStringLiteral("contextPopover"));
    for (Popover *popover : {m_history, m_saved, m_context}) {
        connect(popover, &Popover::aboutToClose, this,
                [this, popover](QWidget *target) { willClose(popover, target); });
    }
}

PanelPopovers::~PanelPopovers()
{
    // Disconnecting first keeps the closes below from reaching willClose, so no flag is set and no
    // focus request is emitted.
    for (Popover *popover : {m_history, m_saved, m_context})
        disconnect(popover, nullptr, this, nullptr);
    closeAll();
}

void PanelPopovers::closeAll()
{
    // The context and history closers also close their list's preview popover first.
    closeContext();
    m_saved->close();
    closeHistory();
}

void PanelPopovers::closeContext()
{
    if (auto *list = qobject_cast<ContextListVC *>(m_context->contentWidget()))
        list->preview().close();
    m_context->close();
}

void PanelPopovers::closeHistory()
{
    if (auto *list = qobject_cast<ChatHistoryVC *>(m_history->contentWidget()))
        list->preview().close();
    m_history->close();
}

void PanelPopovers::inputChanged()
{
    // Several edits in one turn of the event loop queue a single close.
    if (m_closeHistoryQueued)
        return;
    m_closeHistoryQueued = true;
    // With this as the context object the timer is dropped if this object is destroyed before it
    // fires.
    QTimer::singleShot(0, this, [this] {
        m_closeHistoryQueued = false;
        closeHistory();
    });
}

void PanelPopovers::willClose(Popover *popover, QWidget *outsideClickTarget)
{
    // The saved-prompts popover gets no just-closed flag; for it this only asks for the keyboard
    // back.
    if (popover == m_context) {
        if (auto *list = qobject_cast<ContextListVC *>(popover->contentWidget()))
            list->preview().close();
        m_justClosedContext->set(outsideClickTarget);
    } else if (popover == m_history) {
        if (auto *list = qobject_cast<ChatHistoryVC *>(popover->contentWidget()))
            list->preview().close();
        m_justClosedHistory->set(outsideClickTarget);
    }
    Q_EMIT focusInputRequested();
}

void PanelPopovers::closeAndFocusInput(Popover *popover)
{
    popover->close();
    Q_EMIT focusInputRequested();
}

void PanelPopovers::showContext(int position)
{
    // An open list closes on this call; otherwise the flag stops the click whose press just closed
    // the list from reopening it.
    if (m_context->isShown()) {
        closeContext();
        Q_EMIT focusInputRequested();
        return;
    }
    if (m_justClosedContext->isSet())
        return;
    const ContextSelection &selection = m_selection;
    // With no clip to choose from, the chip beeps instead of opening an empty list.
    if (selection.clipItems().isEmpty()) {
        m_beeper.beep();
        return;
    }
    auto *list = new ContextListVC(selection.clipItems(), selection.preselectedClip(position),
                                   &contextRowTitle, PromptPanelSizeStore().metrics());
    list->hostPopover = m_context;
    list->onPick = [this, position](int clipIndex) { Q_EMIT contextPicked(clipIndex, position); };
    list->onClose = [this] { closeAndFocusInput(m_context); };
    m_context->setContentWidget(list);
    m_context->setContentSize(list->size());
    ChipButton *chip = m_anchors.chips.chipButton(position);
    // A chip that is missing or hidden leaves the list installed but not shown.
    if (chip && chip->isVisible())
        m_context->showRelativeTo(chip, chip->rect(), Popover::Edge::bottom);
}

void PanelPopovers::toggleHistory()
{
    if (m_justClosedHistory->isSet())
        return;
    if (m_history->isShown()) {
        closeHistory();
        Q_EMIT focusInputRequested();
        return;
    }
    showHistory();
}

void PanelPopovers::showHistory()
{
    if (!m_sources.historyProvider) {
        m_beeper.beep();
        return;
    }
    if (m_anchors.panel.isVisible()) {
        m_anchors.panel.raise();
        // An answer that comes while the user is in another application leaves the keyboard there.
        if (QGuiApplication::applicationState() == Qt::ApplicationActive)
            m_anchors.panel.activateWindow();
    }
    // The turns are asked for at each opening; an empty answer means a beep and no list.
    const QList<ChatTurn> turns = m_sources.historyProvider();
    if (turns.isEmpty()) {
        m_beeper.beep();
        return;
    }
    // An open list is replaced by one with the current turns, in the same popover.
    if (auto *shown = qobject_cast<ChatHistoryVC *>(m_history->contentWidget())) {
        shown->setHostPopover(nullptr);
        shown->hide();
    }
    auto *list = new ChatHistoryVC(PromptPanelSizeStore().metrics(), m_pasteboard);
    list->setItems(turns);
    list->setHostPopover(m_history);
    // preselected carries the turns chosen in earlier openings into the new list.
    list->preselected = m_selectedHistoryTurns;
    list->onClose = [this] { closeAndFocusInput(m_history); };
    list->onSelectionChanged = [this](const QList<ChatTurn> &selected) { historySelectionChanged(selected); };
    list->onInsert = [this](const QString &text) { Q_EMIT insertRequested(text); };
    m_history->setContentWidget(list);
    m_history->setContentSize(list->size());
    // The popover is shown on the next turn of the event loop, and only if the history button is
    // visible by then.
    QTimer::singleShot(0, this, &PanelPopovers::showHistoryNow);
}

void PanelPopovers::showHistoryNow()
{
    ChipButton &button = m_anchors.historyButton;
    if (button.isVisible())
        m_history->showRelativeTo(&button, button.rect(), Popover::Edge::top);
}

void PanelPopovers::historySelectionChanged(const QList<ChatTurn> &turns)
{
    m_selectedHistoryTurns = turns;
    updateHistoryButtonTitle();
}

void PanelPopovers::showSavedPrompts()
{
    // Opening saved prompts puts the other two lists away first.
    closeContext();
    closeHistory();
    if (!m_sources.savedPromptsProvider) {
        m_beeper.beep();
        return;
    }
    const QStringList prompts = m_sources.savedPromptsProvider();
    if (prompts.isEmpty()) {
        m_beeper.beep();
        return;
    }
    auto *list = new SavedPromptsVC(prompts, 0, PromptPanelSizeStore().metrics());
    // prompts is captured by value, so a picked index refers to the list as it was opened, and
    // insertSavedPrompt ignores an index outside it.
    list->onPick = [this, prompts](int index) { insertSavedPrompt(prompts, index); };
    m_saved->setContentWidget(list);
    m_saved->setContentSize(list->size());
    ChipButton &button = m_anchors.savedPromptsButton;
    if (button.isVisible()) {
        m_saved->showRelativeTo(&button, button.rect(), Popover::Edge::right);
        list->focusList();
    }
}

void PanelPopovers::insertSavedPrompt(const QStringList &prompts, int index)
{
    if (index < 0 || index >= prompts.size())
        return;
    m_saved->close();
    // Both lists are closed before the text is handed on.
    closeContext();
    Q_EMIT insertRequested(prompts[index]);
}

void PanelPopovers::clearHistorySelection()
{
    m_selectedHistoryTurns.clear();
    if (m_history->isShown()) {
        if (auto *list = qobject_cast<ChatHistoryVC *>(m_history->contentWidget())) {
            list->table()->clearSelection();
            list->preview().close();
            // Calling the list's handler with an empty selection goes through
            // historySelectionChanged, which empties the stored turns again and retitles the
            // button.
            if (list->onSelectionChanged)
                list->onSelectionChanged({});
        }
    }
    updateHistoryButtonTitle();
}

void PanelPopovers::updateHistoryButtonTitle()
{
    const qsizetype count = m_selectedHistoryTurns.size();
    // Three selected turns give "Chat History (3)"; none gives the plain title.
    m_anchors.historyButton.setTitle(count == 0 ? QStringLiteral("Chat History")
                                                : QStringLiteral("Chat History (%1)").arg(count));
}

} // namespace tallowick
