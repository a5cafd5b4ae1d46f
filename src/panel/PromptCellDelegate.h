#pragma once

#include <QPointer>
#include <QStyledItemDelegate>

#include <functional>
#include <optional>

namespace tallowick {

// Edits a saved prompt in place. The editor holds a text of any length (the default line edit
// keeps only the first 32,767 characters), and the finished text goes to commit instead of the
// item: the store decides what the row shows. commit runs once the view has let go of the
// editor, since it may remove the editor's row. Tab ends the edit rather than moving on.
class PromptCellDelegate : public QStyledItemDelegate {
public:
    using Commit = std::function<void(int row, const QString &text)>;

    // Attaches itself to the view.
    PromptCellDelegate(QAbstractItemView *view, Commit commit);

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;

    // Ends an edit still open as Return would, commit included.
    void commitOpenEditor();

protected:
    bool eventFilter(QObject *object, QEvent *event) override;

private:
    struct PendingEdit {
        int row;
        QString text;
    };

    void flushPendingEdit();
    void endEdit(QWidget *editor);

    Commit m_commit;
    mutable QPointer<QWidget> m_editor;
    mutable std::optional<PendingEdit> m_pending;
};

} // namespace tallowick
