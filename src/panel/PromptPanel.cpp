/*
 * Builds and runs the floating prompt panel: a frameless, always-on-top tool window with two list
 * buttons around a spinner, the prompt input, the context chips and a row of action buttons. Every
 * key action arrives two ways, as a window shortcut and as a PromptInput command, and both lead to
 * the same button clicks or panel methods. Width and height limits come from the size store's
 * metrics and are reapplied when the store notifies; the height follows the layout's size hint,
 * clamped to those limits. m_selection holds the chosen clips and chips, and PanelPopovers shows
 * the history, saved-prompt and context lists. m_busy, set by setBusy, blocks submitting,
 * inserting and clearing while a request runs.
 */
#include "panel/PromptPanel.h"

#include "panel/Alert.h"
#include "panel/ChipButton.h"
#include "panel/ChipListView.h"
#include "panel/KeyLabels.h"
#include "panel/NonDraggingButton.h"
#include "panel/PanelFonts.h"
#include "panel/PanelNudgeFilter.h"
#include "panel/PanelPlacement.h"
#include "panel/Popover.h"
#include "panel/PromptInput.h"
#include "panel/SymbolImages.h"
#include "platform/Beeper.h"
#include "platform/Logging.h"
#include "platform/NotificationCenter.h"

#include <QCursor>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QScreen>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <chrono>

namespace tallowick {
namespace {

using Metrics = PromptPanelSizeStore::Metrics;

constexpr int kSideMargin = 16;
constexpr int kEndMargin = 12;
constexpr int kRowSpacing = 8;
constexpr int kBottomRowSpacing = 4;
// Milliseconds for the animated height change that follows adding or removing a chip or a size
// change while shown.
constexpr int kFitAnimationMs = 200;
constexpr QSize kSpinnerSize(32, 8);

template<typename Button>
Button *controlButton(const QString &title)
{
    auto *button = new Button(title);
    // The keyboard stays in the prompt: the buttons are for the mouse, their keys act anywhere.
    button->setFocusPolicy(Qt::NoFocus);
    // With auto-default off, no button becomes the default that Return would press: Return belongs
    // to the input's commands.
    button->setAutoDefault(false);
    return button;
}

// A title cut at the tail when the row is too narrow, with the image after it.
ChipButton *cuttingButton(const QString &title, const QString &symbolAfterTitle = {})
{
    auto *button = controlButton<ChipButton>(title);
    // Without a symbol name the button shows its title alone.
    if (!symbolAfterTitle.isEmpty())
        button->setIcon(symbolImage(symbolAfterTitle));
    return button;
}

} // namespace

PromptPanel::PromptPanel(Beeper &beeper, Pasteboard &pasteboard, NotificationCenter &notifications,
                         PopoverSources sources, QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
    , m_beeper(beeper)
{
    const Metrics metrics = m_sizeStore.metrics();
    // A starting size only; applyMetrics, called after the views and popovers exist, sets the
    // limits and fits the height.
    resize(qRound(metrics.width), qRound(metrics.defaultHeight));
    buildViews();
    // The popovers are anchored to the buttons and chip view, so buildViews must run first;
    // buildShortcuts and wireActions then use m_popovers.
    m_popovers = std::make_unique<PanelPopovers>(
        PopoverAnchors{*this, *m_historyButton, *m_savedPromptsButton, *m_chips}, m_selection, std::move(sources),
        beeper, pasteboard);
    buildShortcuts();
    wireActions();
    applyMetrics(metrics, false);
    // A size changed elsewhere is applied with animation, but only while the panel is visible.
    notifications.observe(PromptPanelSizeStore::didChangeNotification, nullptr, this,
                          [this] { applyMetrics(m_sizeStore.metrics(), true); });
    new PanelNudgeFilter(this);
}

PromptPanel::~PromptPanel() = default;

void PromptPanel::buildViews()
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(kSideMargin, kEndMargin, kSideMargin, kEndMargin);
    column->setSpacing(kRowSpacing);

    m_historyButton = cuttingButton(QStringLiteral("Chat History"), QStringLiteral("chevron.up"));
    m_historyButton->setObjectName(QStringLiteral("historyButton"));
    // Stays disabled until setHistoryAvailable reports that there is history.
    m_historyButton->setEnabled(false);
    m_savedPromptsButton = cuttingButton(QStringLiteral("Saved Prompts"), QStringLiteral("chevron.right"));
    m_savedPromptsButton->setObjectName(QStringLiteral("savedPromptsButton"));
    // The spinner sits between the two list buttons: the bottom row's titles, with their keys
    // spelt out, leave it no room there at the normal size.
    m_spinner = new QProgressBar;
    // A range of 0 to 0 makes the progress bar indeterminate: a busy indicator, not a fraction.
    m_spinner->setRange(0, 0);
    m_spinner->setTextVisible(false);
    m_spinner->setFixedSize(kSpinnerSize);
    m_spinner->hide();
    auto *topRow = new QHBoxLayout;
    topRow->setSpacing(kRowSpacing);
    topRow->addWidget(m_historyButton);
    // Equal stretches on both sides keep the spinner midway between the two buttons.
    topRow->addStretch();
    topRow->addWidget(m_spinner);
    topRow->addStretch();
    topRow->addWidget(m_savedPromptsButton);
    column->addLayout(topRow);

    m_input = new PromptInput;
    column->addWidget(m_input);

    m_chips = new ChipListView;
    m_chips->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Fixed vertical policy: the chip view takes the height of its own rows, never spare space
    // from the column.
    column->addWidget(m_chips, 0, Qt::AlignLeft);

    m_addContextButton = cuttingButton(inAppKeyLabel(QStringLiteral("Add Context (⌘S)")));
    m_askButton = controlButton<NonDraggingButton>(inAppKeyLabel(QStringLiteral("Ask (⇧⏎)")));
    m_submitButton = controlButton<NonDraggingButton>(inAppKeyLabel(QStringLiteral("Submit (⌘⏎)")));
    m_addContextButton->setObjectName(QStringLiteral("addContextButton"));
    m_askButton->setObjectName(QStringLiteral("askButton"));
    m_submitButton->setObjectName(QStringLiteral("submitButton"));
    auto *bottomRow = new QHBoxLayout;
    bottomRow->setSpacing(kBottomRowSpacing);
    bottomRow->addWidget(m_addContextButton);
    bottomRow->addStretch();
    bottomRow->addWidget(m_askButton);
    bottomRow->addWidget(m_submitButton);
    column->addLayout(bottomRow);

    // Drives the window's geometry; setFrame sets its start and end values.
    m_frameAnimation = new QPropertyAnimation(this, "geometry", this);
    m_frameAnimation->setDuration(kFitAnimationMs);
}

void PromptPanel::buildShortcuts()
{
    // Keys that act wherever the keyboard is in the panel. The input routes the same keys
    // itself (a text edit would consume some of them); a key it takes never reaches these.
    const auto add = [this](QKeyCombination keys, auto action) {
        auto *shortcut = new QShortcut(QKeySequence(keys), this);
        // Active while any widget in this window has the focus, not only the input.
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, action);
    };
    // Clicking the button keeps key and mouse on one path; a disabled button, as while busy,
    // ignores the click.
    add(Qt::ControlModifier | Qt::Key_Return, [this] { m_submitButton->click(); });
    add(Qt::ShiftModifier | Qt::Key_Return, [this] { m_askButton->click(); });
    add(QKeyCombination(Qt::Key_Escape), [this] { cancel(); });
    add(Qt::ControlModifier | Qt::Key_S, [this] { addChip(); });
    add(Qt::ControlModifier | Qt::Key_D, [this] { removeLastChip(); });
    add(Qt::ControlModifier | Qt::Key_H, [this] { toggleHistoryPopover(); });
    add(Qt::ControlModifier | Qt::Key_Y, [this] { confirmClearChatHistory(); });
}

void PromptPanel::wireActions()
{
    // The two buttons differ only in the SubmitMode they pass to submit.
    connect(m_submitButton, &QPushButton::clicked, this, [this] { submit(SubmitMode::pasteAndClipboard); });
    connect(m_askButton, &QPushButton::clicked, this, [this] { submit(SubmitMode::historyOnly); });
    connect(m_addContextButton, &QPushButton::clicked, this, [this] { addChip(); });
    connect(m_historyButton, &QPushButton::clicked, this, [this] { toggleHistoryPopover(); });
    connect(m_savedPromptsButton, &QPushButton::clicked, this, [this] { showSavedPromptsPopover(); });

    using Command = PromptInput::Command;
    // Each command that has a shortcut runs the same action as that shortcut; the last three come
    // from arrow keys at the text's edges and have none.
    m_input->onCommand = [this](Command command) {
        switch (command) {
        case Command::submit:
            m_submitButton->click();
            break;
        case Command::ask:
            m_askButton->click();
            break;
        case Command::cancel:
            cancel();
            break;
        case Command::addChip:
            addChip();
            break;
        case Command::removeLastChip:
            removeLastChip();
            break;
        case Command::toggleHistory:
            toggleHistoryPopover();
            break;
        case Command::clearChatHistory:
            confirmClearChatHistory();
            break;
        case Command::historyFromFirstLine:
            // The saved-prompt and context lists close first, so the history list is left alone on
            // screen.
            m_popovers->saved()->close();
            m_popovers->closeContext();
            toggleHistoryPopover();
            break;
        case Command::contextFromLastLine:
            // Opens the context list at the last chip, or at position 0 when there are no chips.
            showContextPopover(std::max(m_chips->count() - 1, 0));
            break;
        case Command::savedPromptsAtEnd:
            showSavedPromptsPopover();
            break;
        }
    };
    // Typing or moving the caret in the prompt puts the history list away.
    for (auto changed : {&QPlainTextEdit::textChanged, &QPlainTextEdit::cursorPositionChanged,
                         &QPlainTextEdit::selectionChanged})
        connect(m_input, changed, m_popovers.get(), [this] {
            // clearPromptKeepingHistory sets this flag, so clearing the prompt by code leaves the
            // history list and its selection alone.
            if (!m_clearingPromptByCode)
                m_popovers->inputChanged();
        });
    connect(m_popovers.get(), &PanelPopovers::focusInputRequested, this, &PromptPanel::focusInput);
    connect(m_popovers.get(), &PanelPopovers::contextPicked, this, &PromptPanel::pickContext);
    connect(m_popovers.get(), &PanelPopovers::insertRequested, this, &PromptPanel::insertIntoPrompt);

    m_chips->onPick = [this](int position) { showContextPopover(position); };
    m_chips->onRemove = [this](int position) { removeChip(position); };
}

void PromptPanel::applyMetrics(const Metrics &metrics, bool animate)
{
    const int width = qRound(metrics.width);
    const int minHeight = qRound(metrics.minHeight);
    // Stopped first so a running animation cannot carry the old width back over the new limits.
    m_frameAnimation->stop();
    setMinimumSize(width, minHeight);
    setMaximumSize(width, qRound(metrics.maxHeight));
    m_input->setFixedHeight(qRound(metrics.inputHeight));
    m_input->setInputFontSize(metrics.inputFontSize);
    for (QPushButton *button : std::initializer_list<QPushButton *>{m_addContextButton, m_askButton, m_submitButton,
                                                                    m_historyButton, m_savedPromptsButton})
        button->setFont(semiboldPixelFont(button->font(), metrics.controlFontSize));
    m_chips->setChipFontSize(metrics.chipFontSize);
    const QRect frame = geometry();
    // The width is set at once and the height raised to at least the new minimum, since the old
    // frame may lie outside the new limits.
    setGeometry(frame.x(), frame.y(), width, std::max(frame.height(), minHeight));
    fitHeight(animate && isVisible());
}

void PromptPanel::fitHeight(bool animate)
{
    const Metrics metrics = m_sizeStore.metrics();
    // The chip rows just changed: their size must not come from the layout's cache.
    m_chips->updateGeometry();
    // Laying out now makes sizeHint count the current chips rather than a stale arrangement.
    layout()->activate();
    const int fitting = layout()->sizeHint().height();
    QRect frame = geometry();
    // With limits 200 to 400, a hint of 500 gives 400 and a hint of 150 gives 200.
    frame.setHeight(std::clamp(fitting, qRound(metrics.minHeight), qRound(metrics.maxHeight)));
    setFrame(frame, animate && isVisible());
}

void PromptPanel::setFrame(const QRect &frame, bool animate)
{
    m_frameAnimation->stop();
    // No animation, or nothing to change: the frame is set at once, and the animation stopped
    // above stays stopped.
    if (!animate || frame == geometry()) {
        setGeometry(frame);
        return;
    }
    // Starts from the current geometry, so an interrupted animation carries on from where it was.
    m_frameAnimation->setStartValue(geometry());
    m_frameAnimation->setEndValue(frame);
    m_frameAnimation->start();
}

void PromptPanel::showAtMouse(QPoint offset)
{
    m_popovers->closeAll();
    m_input->document()->clearUndoRedoStacks();
    // The popovers close and the undo history is dropped at once; placing and showing wait for the
    // next event-loop turn.
    QTimer::singleShot(0, this, [this, offset] { presentPanel(offset); });
}

void PromptPanel::presentPanel(QPoint offset)
{
    // Applied without animation: the panel is placed and sized before it is shown.
    applyMetrics(m_sizeStore.metrics(), false);
    const QPoint mouse = QCursor::pos() + offset;
    QScreen *screen = QGuiApplication::screenAt(mouse);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    // With no screen under the point and no primary screen, an empty rectangle goes to
    // panelTopLeft.
    const QRect visibleFrame = screen ? screen->availableGeometry() : QRect();
    move(panelTopLeft(mouse, visibleFrame, frameGeometry().size()));
    // Fitted after the move, so the height changes while the top-left chosen for the mouse stays.
    fitHeight(false);
    show();
    raise();
    activateWindow();
    m_input->setFocus(Qt::ActiveWindowFocusReason);
    // All of a left-over prompt is selected, so the first key typed replaces it.
    m_input->selectAll();
}

void PromptPanel::setHistoryAvailable(bool available)
{
    m_historyButton->setEnabled(available);
}

void PromptPanel::setSavedPromptsAvailable(bool available)
{
    m_savedPromptsButton->setEnabled(available);
}

void PromptPanel::setAddContextAvailable(bool available)
{
    m_addContextButton->setEnabled(available);
}

void PromptPanel::setBusy(bool busy)
{
    m_busy = busy;
    m_spinner->setVisible(busy);
    // Read-only rather than disabled: the input's changeEvent keeps its text selectable by mouse
    // and keys.
    m_input->setReadOnly(busy);
    m_addContextButton->setEnabled(!busy);
    m_askButton->setEnabled(!busy);
    m_submitButton->setEnabled(!busy);
    m_chips->setChipsEnabled(!busy);
    m_chips->updateEnabledState(!busy, busy);
}

void PromptPanel::submit(SubmitMode mode)
{
    // On the monotonic clock that other processes read too, so that a probe can time what follows.
    qCDebug(lcPanel, "Submit at %lld ns",
            static_cast<long long>(std::chrono::nanoseconds(std::chrono::steady_clock::now().time_since_epoch()).count()));
    // Checked after the log line, so a submit while busy is still logged but does nothing.
    if (m_busy)
        return;
    // The next opening starts again from the newest clip.
    m_selection.markSubmittedOrCancelled();
    const QString text = m_input->toPlainText().trimmed();
    const QList<ClipItem> clips = m_selection.chosenClips();
    const QList<ChatTurn> turns = m_popovers->selectedHistoryTurns();
    // Busy before the signal, so its receivers find the panel busy and the input read-only.
    setBusy(true);
    // A receiver may delete the panel; the QPointer tells whether m_popovers may still be touched.
    const QPointer<PromptPanel> self(this);
    Q_EMIT onSubmitWithContexts(text, clips, turns, mode);
    if (self)
        m_popovers->clearHistorySelection();
}

void PromptPanel::cancel()
{
    // While busy, Escape only asks to cancel the chat; the prompt, chips and window stay.
    if (m_busy) {
        Q_EMIT onCancelChat();
        return;
    }
    clearAndPutAway();
}

void PromptPanel::clearAndPutAway()
{
    // The prompt, chips and history selection are emptied before hiding, so the next opening
    // starts blank.
    m_input->clearPrompt();
    clearContextChips();
    m_popovers->clearHistorySelection();
    // The next opening selects the newest clip again.
    m_selection.markSubmittedOrCancelled();
    hide();
}

QList<int> PromptPanel::defaultContextSelection(const QList<ClipItem> &items)
{
    return m_selection.defaultContextSelection(items);
}

void PromptPanel::setClipItems(const QList<ClipItem> &items, const std::optional<QList<int>> &indices)
{
    m_selection.setClipItems(items, indices);
    // The chip count comes from the selection before the titles are set, so each title finds its
    // chip.
    m_chips->rebuild(int(m_selection.selectedContextIndices().size()));
    retitleChips();
    m_chips->setChipsEnabled(!items.isEmpty());
    m_chips->updateEnabledState(!items.isEmpty() && !m_busy, m_busy);
    // Refitted at once: the chip rows may have grown or shrunk.
    fitHeight(false);
}

void PromptPanel::clearContextChips()
{
    m_selection.clearContextChips();
    m_chips->rebuild(0);
    fitHeight(false);
}

void PromptPanel::addChip()
{
    // The selection refuses when no further chip can be added; the panel then beeps and the chip
    // view is left as it is.
    if (!m_selection.addChip()) {
        m_beeper.beep();
        return;
    }
    m_chips->addChip();
    retitleChips();
    fitHeight(true);
}

void PromptPanel::removeLastChip()
{
    // With no chips nothing happens, and there is no beep.
    if (m_chips->count() > 0)
        removeChip(m_chips->count() - 1);
}

void PromptPanel::removeChip(int position)
{
    // A position the selection rejects changes nothing, chip view included.
    if (!m_selection.removeChip(position))
        return;
    m_chips->removeChip(position);
    retitleChips();
    fitHeight(true);
}

void PromptPanel::retitleChips()
{
    m_chips->setTitles(m_selection.chipTitles());
}

void PromptPanel::setResetToDefaultNextOpen()
{
    m_selection.setResetToDefaultNextOpen();
}

void PromptPanel::showContextPopover(int position)
{
    m_popovers->showContext(position);
}

void PromptPanel::pickContext(int clipIndex, int position)
{
    // When the pick is rejected the context list stays open and the focus stays where it was.
    if (!m_selection.pickContext(clipIndex, position))
        return;
    m_popovers->closeContext();
    focusInput();
    retitleChips();
}

void PromptPanel::toggleHistoryPopover()
{
    m_popovers->toggleHistory();
}

void PromptPanel::showHistoryPopover()
{
    // Ignored while the panel is hidden, so the history list never opens without its panel.
    if (isVisible())
        m_popovers->showHistory();
}

void PromptPanel::clearPromptKeepingHistory()
{
    // The flag covers only the clear, so the change signals it causes skip the popovers'
    // inputChanged.
    m_clearingPromptByCode = true;
    m_input->clearPrompt();
    m_clearingPromptByCode = false;
}

void PromptPanel::answerKeptInHistory()
{
    clearPromptKeepingHistory();
    // A panel the user put away stays away, and one the user left for another application does
    // not take the keyboard back.
    if (!isVisible())
        return;
    raise();
    if (QGuiApplication::applicationState() != Qt::ApplicationActive)
        return;
    activateWindow();
    // The focus goes back to whichever widget in the panel held it, not necessarily the input.
    if (QWidget *focused = focusWidget())
        focused->setFocus(Qt::OtherFocusReason);
}

bool PromptPanel::isPromptWindow(const AppHandle &window) const
{
    // A window with no native id yet (0) never matches; the id is cut to 32 bits to compare with
    // the handle's window field.
    return internalWinId() != 0 && quint32(internalWinId()) == window.window;
}

bool PromptPanel::insertIntoPrompt(const QString &text)
{
    // While a request runs the answer replaces the prompt: an insert now would be lost.
    if (m_busy || !m_input->insertReplacingSelection(text)) {
        // The beep covers both refusals: a running request and a read-only input.
        m_beeper.beep();
        return false;
    }
    focusInput();
    return true;
}

void PromptPanel::resetAfterAnswer()
{
    // All popovers close here, since clearAndPutAway itself only clears the history selection.
    m_popovers->closeAll();
    clearAndPutAway();
}

void PromptPanel::showSavedPromptsPopover()
{
    m_popovers->showSavedPrompts();
}

const QList<ChatTurn> &PromptPanel::selectedHistoryTurns() const
{
    return m_popovers->selectedHistoryTurns();
}

void PromptPanel::confirmClearChatHistory()
{
    // Ignored while busy or while m_clearAlert is still set, so only one alert is open at a time.
    if (m_busy || m_clearAlert)
        return;
    m_clearAlert = new Alert(Alert::Style::warning, QStringLiteral("Clear all chat history?"),
                             QStringLiteral("This removes all user/assistant turns from Chat History. This cannot be undone."),
                             {QStringLiteral("Clear"), QStringLiteral("Cancel")}, this);
    // The alert deletes itself once closed.
    m_clearAlert->setAttribute(Qt::WA_DeleteOnClose);
    connect(m_clearAlert, &Alert::buttonPressed, this, [this](int index) {
        // Index 0 is "Clear", the first of the two buttons given above.
        if (index == 0)
            clearChatHistoryConfirmed();
        else
            focusInput(); // not every window manager hands the keyboard back to the panel
    });
    m_clearAlert->open();
}

void PromptPanel::clearChatHistoryConfirmed()
{
    m_popovers->closeHistory();
    Q_EMIT clearChatHistoryHandler();
    // Disabled at once: the history was just cleared, until setHistoryAvailable says otherwise.
    m_historyButton->setEnabled(false);
    focusInput();
}

void PromptPanel::handleBackgroundClick()
{
    // Clicks on the history button and the chips close their popovers through the popovers'
    // own outside-click handling; what lands on the background closes both.
    m_popovers->closeHistory();
    m_popovers->closeContext();
    focusInput();
}

void PromptPanel::focusInput()
{
    // Never takes the keyboard back from another application the user went to.
    if (isVisible() && QGuiApplication::applicationState() == Qt::ApplicationActive)
        activateWindow();
    m_input->setFocus(Qt::OtherFocusReason);
}

void PromptPanel::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    handleBackgroundClick();
    // The window manager moves the window while the button is held; without one that can,
    // the panel follows the mouse itself.
    QWindow *window = windowHandle();
    // Where the platform cannot move the window, m_dragOffset keeps the mouse's distance from the
    // top-left: a press at (500, 300) with the panel at (400, 200) stores (100, 100), and
    // mouseMoveEvent keeps that distance.
    if (window && window->startSystemMove())
        m_dragOffset.reset();
    else
        m_dragOffset = event->globalPosition().toPoint() - pos();
    event->accept();
}

void PromptPanel::mouseMoveEvent(QMouseEvent *event)
{
    // Moves only during a manual drag with the left button still held; a system move leaves the
    // offset empty.
    if (m_dragOffset && (event->buttons() & Qt::LeftButton))
        move(event->globalPosition().toPoint() - *m_dragOffset);
    QWidget::mouseMoveEvent(event);
}

void PromptPanel::mouseReleaseEvent(QMouseEvent *event)
{
    // Any release ends a manual drag, so a later move without a press never drags the panel.
    m_dragOffset.reset();
    QWidget::mouseReleaseEvent(event);
}

} // namespace tallowick
