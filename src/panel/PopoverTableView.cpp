/*
 * Provides the list widget of the popovers, with rows of fixed height, elided single-line text and
 * a cursor band drawn by its own delegate. The cursor row is separate from the selection:
 * setCursorRow() repaints only the two affected rows, and the delegate reads cursorRow() while
 * painting. Key presses go first to keyRouter, which also makes Escape reach keyPressEvent instead
 * of any window shortcut, and mouse moves over a row go to onHover.
 */
#include "panel/PopoverTableView.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>

namespace tallowick {

namespace {

// Fixed row height, and the cursor band: under an unselected row a grey band, over a selected
// one a light grey tint, so the cursor shows in both states.
class RowDelegate : public QStyledItemDelegate {
public:
    // The delegate is a child of the view, so m_view stays valid for the delegate's whole life.
    explicit RowDelegate(PopoverTableView *view)
        : QStyledItemDelegate(view)
        , m_view(view)
    {
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // Uniform item sizes let the view take this one height for every row.
        return {QStyledItemDelegate::sizeHint(option, index).width(), m_view->rowHeight()};
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const bool isCursor = index.row() == m_view->cursorRow();
        const bool selected = option.state.testFlag(QStyle::State_Selected);
        QColor band = option.palette.color(QPalette::Mid);
        // Drawn before the base paint so the text lies on top of the band.
        if (isCursor && !selected) {
            band.setAlphaF(0.35f);
            painter->fillRect(option.rect, band);
        }
        QStyledItemDelegate::paint(painter, option, index);
        // Drawn after the base paint, since the selection highlight would otherwise cover the
        // band.
        if (isCursor && selected) {
            band.setAlphaF(0.15f);
            painter->fillRect(option.rect, band);
        }
    }

private:
    PopoverTableView *m_view;
};

} // namespace

PopoverTableView::PopoverTableView(int rowHeight, int fontPixelSize, QWidget *parent)
    : QListWidget(parent)
    , m_rowHeight(rowHeight)
{
    QFont rowFont = font();
    rowFont.setPixelSize(fontPixelSize);
    setFont(rowFont);
    setItemDelegate(new RowDelegate(this));
    setUniformItemSizes(true);
    setWordWrap(false);
    setTextElideMode(Qt::ElideRight);
    setFrameShape(QFrame::NoFrame);
    // With no horizontal scrolling, text wider than the row is elided on the right.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Without mouse tracking, moves arrive only while a button is held, and hover would not follow
    // the pointer.
    setMouseTracking(true);
}

int PopoverTableView::selectedRow() const
{
    const QModelIndexList rows = selectionModel()->selectedRows();
    // Single selection mode in the list keeps this to at most one row.
    return rows.isEmpty() ? -1 : rows.first().row();
}

void PopoverTableView::selectRowAlone(int row)
{
    const QModelIndex index = model()->index(row, 0);
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
}

void PopoverTableView::setCursorRow(int row)
{
    const int old = m_cursorRow;
    m_cursorRow = row;
    // Only the old and new rows are repainted; a row of -1 or past the end has no item and is
    // skipped, so moving from 2 to 5 repaints rows 2 and 5.
    for (const int changed : {old, row}) {
        if (QListWidgetItem *rowItem = item(changed))
            viewport()->update(visualItemRect(rowItem));
    }
}

bool PopoverTableView::event(QEvent *event)
{
    // Escape belongs to the list: it closes the list alone, never the window that owns the
    // list through its own Escape shortcut.
    if (event->type() == QEvent::ShortcutOverride && keyRouter) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Accepting the override turns Escape into an ordinary key press for keyRouter; Escape
        // with a modifier is left to shortcuts.
        if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) {
            event->accept();
            return true;
        }
    }
    return QListWidget::event(event);
}

void PopoverTableView::keyPressEvent(QKeyEvent *event)
{
    if (keyRouter && keyRouter(event))
        return;
    QListWidget::keyPressEvent(event);
}

void PopoverTableView::mouseMoveEvent(QMouseEvent *event)
{
    // Over empty space below the last row, indexAt() is invalid and gives -1, so onHover is not
    // called.
    const int row = indexAt(event->position().toPoint()).row();
    if (row >= 0 && onHover)
        onHover(row);
    QListWidget::mouseMoveEvent(event);
}

} // namespace tallowick
