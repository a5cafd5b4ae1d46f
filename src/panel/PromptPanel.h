#pragma once

#include "capture/ClipItem.h"
#include "panel/Alert.h"
#include "chat/ChatTurn.h"
#include "panel/ContextSelection.h"
#include "panel/PromptPanelSizeStore.h"
#include "panel/SubmitMode.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QProgressBar;
class QPropertyAnimation;

namespace tallowick {

class Beeper;
class ChipListView;
class ChipButton;
class NonDraggingButton;
class NotificationCenter;
class PanelPopovers;
class Pasteboard;
class Popover;
class PromptInput;

// The floating prompt panel that the hot key opens at the mouse: the prompt input, the context
// chips, Ask and Submit, a busy spinner, and the buttons of the chat-history and saved-prompts
// popovers. One panel lives as long as the application; its owner installs the callbacks,
// feeds it the clips and the busy state, and runs the request it asks for.
class PromptPanel : public QWidget {
    Q_OBJECT
public:
    // notifications: where the size setting announces its changes.
    PromptPanel(Beeper &beeper, Pasteboard &pasteboard, NotificationCenter &notifications, QWidget *parent = nullptr);
    ~PromptPanel() override;

    // The owner's callbacks; any of them may be absent.
    std::function<void(const QString &prompt, const QList<ClipItem> &clips, const QList<ChatTurn> &turns,
                       SubmitMode mode)>
        onSubmitWithContexts;
    std::function<void()> onCancelChat;
    std::function<QList<ChatTurn>()> historyProvider;
    std::function<void()> clearChatHistoryHandler;
    std::function<QStringList()> savedPromptsProvider;

    // Closes the popovers and, on the next turn of the event loop, shows the panel with its
    // top-left at the mouse pointer plus offset, kept on the pointer's screen.
    void showAtMouse(QPoint offset = {});
    void setBusy(bool busy);
    bool isBusy() const { return m_busy; }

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
    // Opens the chat history, or shows the current turns in it when it is open already; never
    // closes it. Nothing while the panel is hidden.
    void showHistoryPopover();
    // After an answer was pasted: prompt, chips and history selection cleared, the next opening
    // starts from the newest clip, popovers closed and the panel put away.
    void resetAfterAnswer();
    // Empties the prompt, undo history included, without putting the history list away: an edit
    // the user did not make must not close the list that shows an answer.
    void clearPromptKeepingHistory();
    void showSavedPromptsPopover();
    void confirmClearChatHistory();

    const QList<ChatTurn> &selectedHistoryTurns() const;
    // Gives the prompt the keyboard (and the panel the focus, unless the user went to another
    // application).
    void focusInput();

    // The owner enables these as its stores change. The history, saved-prompts and Add Context
    // titles are cut at the tail when the panel is too narrow.
    ChipButton *historyButton() const { return m_historyButton; }
    ChipButton *savedPromptsButton() const { return m_savedPromptsButton; }
    ChipButton *addContextButton() const { return m_addContextButton; }
    NonDraggingButton *askButton() const { return m_askButton; }
    NonDraggingButton *submitButton() const { return m_submitButton; }
    PromptInput *input() const { return m_input; }
    ChipListView *chips() const { return m_chips; }
    QProgressBar *spinner() const { return m_spinner; }
    Popover *historyPopover() const;
    Popover *savedPopover() const;
    Popover *contextPopover() const;
    // The Clear Chat History confirmation while it is open.
    Alert *clearChatHistoryAlert() const { return m_clearAlert; }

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
