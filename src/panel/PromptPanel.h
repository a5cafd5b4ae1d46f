#pragma once

#include "capture/ClipItem.h"
#include "chat/ChatTurn.h"
#include "panel/ContextSelection.h"
#include "panel/PanelPopovers.h"
#include "panel/PromptPanelSizeStore.h"
#include "panel/PromptTarget.h"
#include "panel/RequestView.h"
#include "panel/SubmitMode.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class QProgressBar;
class QPropertyAnimation;

namespace tallowick {

class Alert;
class Beeper;
class ChipListView;
class ChipButton;
class NonDraggingButton;
class NotificationCenter;
class Pasteboard;
class PromptInput;

// The floating prompt panel that the hot key opens at the mouse: the prompt input, the context
// chips, Ask and Submit, a busy spinner, and the buttons of the chat-history and saved-prompts
// popovers. One panel lives as long as the application. It announces what the user asks for
// through its signals and takes the clips, the busy state and which lists have rows through
// its setters; nothing outside it touches its widgets.
class PromptPanel : public QWidget, public RequestView, public PromptTarget {
    Q_OBJECT
public:
    // notifications: where the size setting announces its changes. sources: the rows of the
    // history and saved-prompts lists.
    PromptPanel(Beeper &beeper, Pasteboard &pasteboard, NotificationCenter &notifications,
                PopoverSources sources = {}, QWidget *parent = nullptr);
    ~PromptPanel() override;

    // Closes the popovers and, on the next turn of the event loop, shows the panel with its
    // top-left at the mouse pointer plus offset, kept on the pointer's screen.
    void showAtMouse(QPoint offset = {});
    void setBusy(bool busy) override;
    bool isBusy() const { return m_busy; }

    // Which of the buttons have something to act on.
    void setHistoryAvailable(bool available);
    void setSavedPromptsAvailable(bool available);
    void setAddContextAvailable(bool available);

    // The context chips.
    QList<int> defaultContextSelection(const QList<ClipItem> &items);
    void setClipItems(const QList<ClipItem> &items, const std::optional<QList<int>> &indices);
    void clearContextChips();
    void addChip();
    void removeLastChip();
    void removeChip(int position);
    void showContextPopover(int position);
    void pickContext(int clipIndex, int position);
    // After an answer was pasted: the next opening starts again from the newest clip.
    void setResetToDefaultNextOpen();
    const ContextSelection &contextSelection() const { return m_selection; }

    // The actions of the buttons and keys.
    void submit(SubmitMode mode);
    void cancel();
    void toggleHistoryPopover();
    void showHistoryPopover() override;
    void resetAfterAnswer() override;
    void answerKeptInHistory() override;
    // Empties the prompt, undo history included, without putting the history list away: an edit
    // the user did not make must not close the list that shows an answer.
    void clearPromptKeepingHistory();
    void showSavedPromptsPopover();
    void confirmClearChatHistory();

    const QList<ChatTurn> &selectedHistoryTurns() const;

    bool isPromptWindow(const AppHandle &window) const override;
    bool insertIntoPrompt(const QString &text) override;

Q_SIGNALS:
    // Submit or Ask: the trimmed prompt, the clips of the chips in chip order and the history
    // turns chosen as context. The panel is busy from then on until told otherwise.
    void onSubmitWithContexts(const QString &prompt, const QList<ClipItem> &clips, const QList<ChatTurn> &turns,
                              SubmitMode mode);
    // Cancel while busy.
    void onCancelChat();
    // The user confirmed Clear Chat History.
    void clearChatHistoryHandler();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void buildViews();
    void buildShortcuts();
    void wireActions();
    void applyMetrics(const PromptPanelSizeStore::Metrics &metrics, bool animate);
    void fitHeight(bool animate);
    void setFrame(const QRect &frame, bool animate);
    void presentPanel(QPoint offset);
    void retitleChips();
    void clearChatHistoryConfirmed();
    // Empties the prompt, chips and history selection and hides the panel.
    void clearAndPutAway();
    void handleBackgroundClick();
    // Gives the prompt the keyboard (and the panel the focus, unless the user went to another
    // application).
    void focusInput();

    Beeper &m_beeper;
    PromptPanelSizeStore m_sizeStore;
    ContextSelection m_selection;
    bool m_busy = false;
    bool m_clearingPromptByCode = false;

    PromptInput *m_input = nullptr;
    ChipListView *m_chips = nullptr;
    ChipButton *m_historyButton = nullptr;
    ChipButton *m_savedPromptsButton = nullptr;
    ChipButton *m_addContextButton = nullptr;
    NonDraggingButton *m_askButton = nullptr;
    NonDraggingButton *m_submitButton = nullptr;
    QProgressBar *m_spinner = nullptr;
    QPropertyAnimation *m_frameAnimation = nullptr;
    // Destroyed before the panel's widgets, while the panel is still whole.
    std::unique_ptr<PanelPopovers> m_popovers;
    QPointer<Alert> m_clearAlert;
    // Where the background was grabbed, when the window system cannot move the window itself.
    std::optional<QPoint> m_dragOffset;
};

} // namespace tallowick
