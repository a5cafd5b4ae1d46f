/*
 * Sets up a focusless, read-only, mouse-selectable text edit.
 */
#include "panel/NonFirstResponderTextView.h"

namespace tallowick {

NonFirstResponderTextView::NonFirstResponderTextView(QWidget *parent)
    : QPlainTextEdit(parent)
{
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    setFocusPolicy(Qt::NoFocus);
    // The viewport receives the clicks, so it is barred from focus too.
    viewport()->setFocusPolicy(Qt::NoFocus);
    setUndoRedoEnabled(false);
}

} // namespace tallowick
