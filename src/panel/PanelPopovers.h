#pragma once

#include "chat/ChatTurn.h"

#include <QList>
#include <QObject>
#include <QStringList>

class QWidget;

namespace tallowick {

class Beeper;
class JustClosedFlag;
class Pasteboard;
class Popover;
class PromptPanel;

// The prompt panel's three popovers (the chat history, the saved prompts and a chip's context
// list), the history turns chosen as context, and the rule that a press on a popover's own
// button closes it rather than opening it again. Each list is built afresh for every opening.
class PanelPopovers : public QObject {
    Q_OBJECT
public:
    PanelPopovers(PromptPanel &panel, Beeper &beeper, Pasteboard &pasteboard);
    // Closes every popover without calling back into the panel.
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

private:
    void willClose(Popover *popover, QWidget *outsideClickTarget);
    void closeAndFocusInput(Popover *popover);
    void showHistoryNow();
    void historySelectionChanged(const QList<ChatTurn> &turns);
    void insertIntoPrompt(const QString &text);
    void insertSavedPrompt(const QStringList &prompts, int index);
    void updateHistoryButtonTitle();

    PromptPanel &m_panel;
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
