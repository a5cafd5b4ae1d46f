#pragma once

#include "chat/ChatTurn.h"

#include <QList>
#include <QObject>
#include <QStringList>

#include <functional>

class QWidget;

namespace tallowick {

class Beeper;
class ChipButton;
class ChipListView;
class ContextSelection;
class JustClosedFlag;
class Pasteboard;
class Popover;

// Where the history and saved-prompts lists take their rows from, asked at every opening; a list
// without its source beeps instead of opening.
struct PopoverSources {
    std::function<QList<ChatTurn>()> historyProvider;
    std::function<QStringList()> savedPromptsProvider;
};

// The panel's controls the popovers open from.
struct PopoverAnchors {
    QWidget &panel;
    ChipButton &historyButton;
    ChipButton &savedPromptsButton;
    ChipListView &chips;
};

// The prompt panel's three popovers (the chat history, the saved prompts and a chip's context
// list), the history turns chosen as context, and the rule that a press on a popover's own
// button closes it rather than opening it again. Each list is built afresh for every opening.
// What the user picks in them is announced through the signals; the panel acts on it.
class PanelPopovers : public QObject {
    Q_OBJECT
public:
    PanelPopovers(PopoverAnchors anchors, const ContextSelection &selection, PopoverSources sources, Beeper &beeper,
                  Pasteboard &pasteboard);
    // Closes every popover without signalling the panel.
    ~PanelPopovers() override;

    Popover *history() const { return m_history; }
    Popover *saved() const { return m_saved; }
    Popover *context() const { return m_context; }
    const QList<ChatTurn> &selectedHistoryTurns() const { return m_selectedHistoryTurns; }

    void toggleHistory();
    // Opens the chat history, or shows the current turns in it when it is open already.
    void showHistory();
    void showSavedPrompts();
    // The context list of the chip at position.
    void showContext(int position);
    void closeHistory();
    void closeContext();
    void closeAll();
    void clearHistorySelection();
    // An edit or a caret move in the prompt puts the history list away on the next turn.
    void inputChanged();

Q_SIGNALS:
    // The keyboard goes back to the prompt: a list was closed or used.
    void focusInputRequested();
    // The clip at clipIndex was picked for the chip at position.
    void contextPicked(int clipIndex, int position);
    // A history turn or a saved prompt goes into the prompt at its selection.
    void insertRequested(const QString &text);

private:
    void willClose(Popover *popover, QWidget *outsideClickTarget);
    void closeAndFocusInput(Popover *popover);
    void showHistoryNow();
    void historySelectionChanged(const QList<ChatTurn> &turns);
    void insertSavedPrompt(const QStringList &prompts, int index);
    void updateHistoryButtonTitle();

    PopoverAnchors m_anchors;
    const ContextSelection &m_selection;
    PopoverSources m_sources;
    Beeper &m_beeper;
    Pasteboard &m_pasteboard;
    Popover *m_history;
    Popover *m_saved;
    Popover *m_context;
    JustClosedFlag *m_justClosedHistory;
    JustClosedFlag *m_justClosedContext;
    QList<ChatTurn> m_selectedHistoryTurns;
    bool m_closeHistoryQueued = false;
};

} // namespace tallowick
