/*
 * Edits a list row's text in place through a line edit with no length cap, and hands the finished
 * text to the commit callback instead of the model. setModelData only records the row and text as
 * a pending edit. flushPendingEdit delivers it either when closeEditor is emitted or on the next
 * event-loop turn, and std::exchange empties it first so each edit commits once. Tab and Backtab
 * end the edit through endEdit, like commitOpenEditor does.
 */
#include "panel/PromptCellDelegate.h"

#include <QAbstractItemView>
#include <QKeyEvent>
#include <QLineEdit>

#include <limits>
#include <utility>

namespace tallowick {

PromptCellDelegate::PromptCellDelegate(QAbstractItemView *view, Commit commit)
    : QStyledItemDelegate(view)
    , m_commit(std::move(commit))
{
    view->setItemDelegate(this);
    // After the view's own handler, which lets go of the editor.
    connect(this, &QAbstractItemDelegate::closeEditor, this, &PromptCellDelegate::flushPendingEdit);
}

QWidget *PromptCellDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                                          const QModelIndex &index) const
{
    QWidget *editor = QStyledItemDelegate::createEditor(parent, option, index);
    if (auto *line = qobject_cast<QLineEdit *>(editor))
        line->setMaxLength(std::numeric_limits<int>::max());
    // Held in a QPointer, so commitOpenEditor finds null once the view has destroyed the editor
    // and then does nothing.
    m_editor = editor;
    return editor;
}

void PromptCellDelegate::setModelData(QWidget *editor, QAbstractItemModel *, const QModelIndex &index) const
{
    auto *line = qobject_cast<QLineEdit *>(editor);
    if (!line)
        return;
    m_pending = PendingEdit{index.row(), line->text()};
    // The view also closes editors without this delegate's signal (when its current row changes);
    // the edit is committed then on the next turn.
    auto *self = const_cast<PromptCellDelegate *>(this);
    QMetaObject::invokeMethod(self, [self] { self->flushPendingEdit(); }, Qt::QueuedConnection);
}

void PromptCellDelegate::commitOpenEditor()
{
    if (QWidget *editor = m_editor)
        endEdit(editor);
}

bool PromptCellDelegate::eventFilter(QObject *object, QEvent *event)
{
    auto *editor = qobject_cast<QWidget *>(object);
    if (editor && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Tab || key == Qt::Key_Backtab) {
            endEdit(editor);
            return true;
        }
    }
    return QStyledItemDelegate::eventFilter(object, event);
}

void PromptCellDelegate::flushPendingEdit()
{
    if (std::optional<PendingEdit> edit = std::exchange(m_pending, std::nullopt))
        m_commit(edit->row, edit->text);
}

void PromptCellDelegate::endEdit(QWidget *editor)
{
    // commitData comes first, so the view calls setModelData and records the pending edit before
    // closeEditor runs the flush.
    Q_EMIT commitData(editor);
    Q_EMIT closeEditor(editor, QAbstractItemDelegate::NoHint);
}

} // namespace tallowick
