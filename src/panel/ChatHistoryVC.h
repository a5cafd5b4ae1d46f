#pragma once

#include "chat/ChatTurn.h"
#include "panel/ListPreview.h"
#include "panel/PopoverListVC.h"

#include <QList>
#include <QPointer>

#include <functional>

class QPushButton;

namespace tallowick {

class Pasteboard;
class Popover;

// The chat-history popover's content: earlier turns, oldest first, walked with a cursor (arrow
// keys or hover) whose turn shows in full in a preview beside the list. Space or a click marks
// turns as context for the next request; Return or Insert hands a turn's text to the owner;
// Ctrl+C or Copy puts it on the clipboard.
class ChatHistoryVC : public PopoverListVC {
    Q_OBJECT
public:
    ChatHistoryVC(const PromptPanelSizeStore::Metrics &ui, Pasteboard &pasteboard, QWidget *parent = nullptr);

    void setItems(const QList<ChatTurn> &items);
    const QList<ChatTurn> &items() const { return m_items; }
    // The popover that shows this list: a click outside it that closes it also asks the owner
    // to close (onClose).
    void setHostPopover(Popover *host);

    // The cursor is this list's current row.
    void moveCursor(int delta) { moveSelection(delta); }
    void toggleSelectionAtCursor();
    void insertTurn(int row);
    void showPreview(int row);
    void copyPreviewText();
    void scrollRowToCenter(int row);

    int cursorRow() const;
    QString currentPreviewText() const { return m_currentPreviewText; }
    ListPreview &preview() { return m_preview; }
    QPushButton *copyButton() const { return m_copyButton; }
    QPushButton *insertButton() const { return m_insertButton; }

    // Turns shown as selected when the list opens, matched by role, whole second and text.
    QList<ChatTurn> preselected;
    std::function<void()> onClose;
    std::function<void(const QList<ChatTurn> &selected)> onSelectionChanged;
    std::function<void(const QString &text)> onInsert;

protected:
    void hideEvent(QHideEvent *event) override;
    int currentRow() const override;
    void setCurrentRow(int row) override;
    void currentRowChanged(int row) override;
    void commit(int row) override;
    void dismiss() override;
    bool routeOwnKey(QKeyEvent *event) override;
    void opening() override;
    void opened() override;

private:
    void rowClicked(int row);
    void applyPreselection();
    void reportSelection();
    void buildPreviewButtons();

    PromptPanelSizeStore::Metrics m_ui;
    Pasteboard &m_pasteboard;
    QList<ChatTurn> m_items;
    QPointer<Popover> m_hostPopover;
    ListPreview m_preview;
    QString m_currentPreviewText;
    QPushButton *m_copyButton = nullptr;
    QPushButton *m_insertButton = nullptr;
};

} // namespace tallowick
