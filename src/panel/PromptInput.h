#pragma once

#include <QPlainTextEdit>

#include <functional>
#include <optional>

namespace tallowick {

// The prompt input of the panel: plain text, undoable, kept within the prompt budget on every
// edit. The keys of the panel's key map arrive as commands whatever the platform theme would make
// a text edit do with them; every other key edits as usual.
class PromptInput : public QPlainTextEdit {
    Q_OBJECT
public:
    enum class Command {
        submit,
        ask,
        cancel,
        addChip,
        removeLastChip,
        toggleHistory,
        clearChatHistory,
        historyFromFirstLine,
        contextFromLastLine,
        savedPromptsAtEnd
    };
    Q_ENUM(Command)

    explicit PromptInput(QWidget *parent = nullptr);

    std::function<void(Command)> onCommand;
    // After every change, once the budget is applied and the tooltip refreshed.
    std::function<void()> onBudgetApplied;

    // A text set as a whole: cut from its end to the budget; the undo history is removed.
    void setPromptText(const QString &text);
    // Replaces the selection through the budget, as one undoable edit; false when read-only.
    bool insertReplacingSelection(const QString &text);
    // Empty text, undo history removed.
    void clearPrompt();
    void setInputFontSize(double pixelSize);

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void changeEvent(QEvent *event) override;
    void insertFromMimeData(const QMimeData *source) override;

private:
    enum class VerticalMove { byTextEdit, toEdge, none };

    std::optional<Command> commandFor(const QKeyEvent &event) const;
    bool isLineBreak(const QKeyEvent &event) const;
    VerticalMove moveVertically(QTextCursor::MoveOperation move);
    void runCommand(Command command);
    void asOneUndoStep(const std::function<void()> &edit);
    void insertWithinBudget(const QString &text);
    void noteContentsChange(int position, int removed, int added);
    void applyBudget();
    void applyPalette();

    bool applyingBudget_ = false;
    int editPosition_ = 0;
    int editAdded_ = 0;
};

} // namespace tallowick
