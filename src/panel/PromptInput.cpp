#include "panel/PromptInput.h"

#include "capture/TextUtilities.h"
#include "panel/PanelFonts.h"
#include "panel/PromptBudget.h"

#include <QKeyEvent>
#include <QMimeData>

namespace tallowick {

namespace {

constexpr Qt::KeyboardModifiers keyModifiers =
    Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;

Qt::KeyboardModifiers modifiersOf(const QKeyEvent &event)
{
    return event.modifiers() & keyModifiers;
}

bool isReturn(const QKeyEvent &event)
{
    return event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter;
}

// The input's background: near white, or near black under a dark palette.
QColor inputBackground(const QPalette &palette)
{
    const bool dark = palette.color(QPalette::Window).lightnessF() < 0.5;
    return QColor::fromRgbF(dark ? 0.1f : 0.98f, dark ? 0.1f : 0.98f, dark ? 0.1f : 0.98f);
}

} // namespace

PromptInput::PromptInput(QWidget *parent)
    : QPlainTextEdit(parent)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setUndoRedoEnabled(true);
    setViewportMargins(0, 0, 0, 0);
    document()->setDocumentMargin(4);
    applyPalette();
    connect(document(), &QTextDocument::contentsChange, this, &PromptInput::noteContentsChange);
    connect(document(), &QTextDocument::contentsChanged, this, &PromptInput::applyBudget);
    applyBudget();
}

void PromptInput::setPromptText(const QString &text)
{
    applyingBudget_ = true;
    setPlainText(cutToPromptBudget(text));
    applyingBudget_ = false;
    moveCursor(QTextCursor::End);
    applyBudget();
}

bool PromptInput::insertReplacingSelection(const QString &text)
{
    if (isReadOnly())
        return false;
    insertWithinBudget(text);
    return true;
}

void PromptInput::insertWithinBudget(const QString &text)
{
    // What the budget would cut never enters the document: laying out a long paste only to remove
    // it again takes seconds.
    const QTextCursor cursor = textCursor();
    const qsizetype length = insertableLength(toPlainText(), cursor.selectionStart(), cursor.selectionEnd(), text);
    asOneUndoStep([this, &text, length] { insertPlainText(text.left(length)); });
    ensureCursorVisible();
}

void PromptInput::asOneUndoStep(const std::function<void()> &edit)
{
    // The budget's cut joins the edit's own undo step only when the edit is a block of its own;
    // a lone insertion would be undone apart from its cut, bringing the excess back for the
    // budget to cut again, and undo would never get past it.
    QTextCursor block(document());
    block.beginEditBlock();
    edit();
    block.endEditBlock();
}

void PromptInput::clearPrompt()
{
    setPromptText({});
}

void PromptInput::setInputFontSize(double pixelSize)
{
    setFont(pixelFont(font(), pixelSize));
}

bool PromptInput::event(QEvent *event)
{
    // A key of the map is ours before any shortcut or the text edit's own key bindings see it
    // (Ctrl+Y may be Redo), and it then arrives once, as a key press.
    if (event->type() == QEvent::ShortcutOverride) {
        const auto &key = static_cast<const QKeyEvent &>(*event);
        if (commandFor(key) || isLineBreak(key)) {
            event->accept();
            return true;
        }
    }
    return QPlainTextEdit::event(event);
}

void PromptInput::keyPressEvent(QKeyEvent *event)
{
    if (const auto command = commandFor(*event)) {
        event->accept();
        runCommand(*command);
        return;
    }
    if (isLineBreak(*event)) {
        // Always a paragraph break: the text edit's own Shift+Alt+Return would insert U+2028.
        event->accept();
        if (!isReadOnly()) {
            asOneUndoStep([this] { insertPlainText(QStringLiteral("\n")); });
            ensureCursorVisible();
        }
        return;
    }
    if (modifiersOf(*event) == Qt::NoModifier) {
        const bool up = event->key() == Qt::Key_Up;
        if (up || event->key() == Qt::Key_Down) {
            switch (moveVertically(up ? QTextCursor::Up : QTextCursor::Down)) {
            case VerticalMove::byTextEdit:
                break;
            case VerticalMove::toEdge:
                event->accept();
                return;
            case VerticalMove::none:
                event->accept();
                runCommand(up ? Command::historyFromFirstLine : Command::contextFromLastLine);
                return;
            }
        } else if (event->key() == Qt::Key_Right && !textCursor().hasSelection() && textCursor().atEnd()) {
            event->accept();
            runCommand(Command::savedPromptsAtEnd);
            return;
        }
    }
    // Typing coalesces into one undo step as usual, except where the budget may cut the key.
    const qint64 limit = maxCharactersForTokens(promptTokenBudget, false);
    if (!event->text().isEmpty() && utf8Length(toPlainText()) + utf8Length(event->text()) > limit)
        asOneUndoStep([this, event] { QPlainTextEdit::keyPressEvent(event); });
    else
        QPlainTextEdit::keyPressEvent(event);
}

void PromptInput::changeEvent(QEvent *event)
{
    QPlainTextEdit::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        applyPalette();
    } else if (event->type() == QEvent::ReadOnlyChange && isReadOnly()) {
        // A read-only prompt can still be browsed and copied with the keys.
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    }
}

void PromptInput::insertFromMimeData(const QMimeData *source)
{
    if (source && source->hasText() && !isReadOnly())
        insertWithinBudget(source->text());
}

std::optional<PromptInput::Command> PromptInput::commandFor(const QKeyEvent &event) const
{
    const Qt::KeyboardModifiers modifiers = modifiersOf(event);
    if (isReturn(event)) {
        if (modifiers == Qt::ControlModifier)
            return Command::submit;
        if (modifiers == Qt::ShiftModifier)
            return Command::ask;
        return std::nullopt;
    }
    if (event.key() == Qt::Key_Escape && modifiers == Qt::NoModifier)
        return Command::cancel;
    if (modifiers != Qt::ControlModifier)
        return std::nullopt;
    switch (event.key()) {
    case Qt::Key_S:
        return Command::addChip;
    case Qt::Key_D:
        return Command::removeLastChip;
    case Qt::Key_H:
        return Command::toggleHistory;
    case Qt::Key_Y:
        return Command::clearChatHistory;
    default:
        return std::nullopt;
    }
}

bool PromptInput::isLineBreak(const QKeyEvent &event) const
{
    return isReturn(event) && !commandFor(event);
}

PromptInput::VerticalMove PromptInput::moveVertically(QTextCursor::MoveOperation move)
{
    if (QTextCursor probe = textCursor(); probe.movePosition(move))
        return VerticalMove::byTextEdit;
    // On the first (last) line the caret first goes to the start (end) of the text; only a caret
    // already there cannot move.
    QTextCursor edge = textCursor();
    edge.movePosition(move == QTextCursor::Up ? QTextCursor::Start : QTextCursor::End);
    if (edge.position() == textCursor().position() && !textCursor().hasSelection())
        return VerticalMove::none;
    setTextCursor(edge);
    return VerticalMove::toEdge;
}

void PromptInput::runCommand(Command command)
{
    if (onCommand)
        onCommand(command);
}

void PromptInput::noteContentsChange(int position, int /*removed*/, int added)
{
    editPosition_ = position;
    editAdded_ = added;
}

void PromptInput::applyBudget()
{
    if (applyingBudget_)
        return;
    const qsizetype excess = excessOfInsertion(toPlainText(), editPosition_, editAdded_);
    if (excess > 0) {
        // The excess leaves with the edit that brought it, as one undo step; the text around the
        // insertion stays and the caret ends after what was kept.
        const int kept = editPosition_ + editAdded_ - int(excess);
        QTextCursor cut(document());
        applyingBudget_ = true;
        cut.joinPreviousEditBlock();
        cut.setPosition(kept);
        cut.setPosition(kept + int(excess), QTextCursor::KeepAnchor);
        cut.removeSelectedText();
        cut.endEditBlock();
        applyingBudget_ = false;
        QTextCursor caret = textCursor();
        caret.setPosition(kept);
        setTextCursor(caret);
    }
    editAdded_ = 0;
    const QString hint = promptBudgetToolTip(toPlainText());
    setToolTip(hint);
    viewport()->setToolTip(hint);
    if (onBudgetApplied)
        onBudgetApplied();
}

void PromptInput::applyPalette()
{
    const QColor background = inputBackground(palette());
    if (palette().color(QPalette::Base) == background)
        return;
    QPalette adjusted = palette();
    adjusted.setColor(QPalette::Base, background);
    setPalette(adjusted);
}

} // namespace tallowick
