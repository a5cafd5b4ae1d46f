/*
 * Builds the list body shared by the panel's list popovers, a PopoverTableView whose key presses
 * come back through routeKey() and whose hover reaches hovered() once followHover() is called.
 * Subclasses supply commit(), dismiss() and optionally their own keys, current row and opening
 * hooks. showEvent() calls opening() at once and opened() one event-loop turn later, the point
 * from which clicksCount() answers true.
 */
#include "panel/PopoverListVC.h"

#include "panel/ListGeometry.h"
#include "panel/PopoverTableView.h"

#include <QKeyEvent>
#include <QTimer>
#include <QVBoxLayout>

namespace tallowick {

PopoverListVC::PopoverListVC(const PromptPanelSizeStore::Metrics &ui, QWidget *parent)
    : PopoverListVC(qRound(ui.tableRowHeight), qRound(ui.tableTextFontSize), parent)
{
    // Only this constructor lays the table out to fill the widget; the other leaves placement to
    // the subclass.
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_table);
}

PopoverListVC::PopoverListVC(int rowHeight, int fontPixelSize, QWidget *parent)
    : QWidget(parent)
    , m_table(new PopoverTableView(rowHeight, fontPixelSize, this))
{
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    // Keys pressed while the table has focus get the same handling as keys reaching this widget.
    m_table->keyRouter = [this](QKeyEvent *event) { return routeKey(event); };
}

void PopoverListVC::followHover()
{
    m_table->onHover = [this](int row) { hovered(row); };
}

void PopoverListVC::fitToRows(const PromptPanelSizeStore::Metrics &ui, const QSizeF &maxSize)
{
    setFixedSize(qRound(maxSize.width()),
                 qRound(listHeight(ui.tableRowHeight, ui.tableVerticalPadding, m_table->count(), maxSize.height())));
}

void PopoverListVC::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    opening();
    // The press that opened the list must not count as a pick.
    QTimer::singleShot(0, this, [this] {
        m_clicksCount = true;
        opened();
    });
}

void PopoverListVC::keyPressEvent(QKeyEvent *event)
{
    if (!routeKey(event))
        QWidget::keyPressEvent(event);
}

bool PopoverListVC::routeKey(QKeyEvent *event)
{
    // A subclass key wins over the shared ones; returning false for other keys lets the table's
    // own handling run.
    if (routeOwnKey(event))
        return true;
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        commitSelection();
        return true;
    case Qt::Key_Escape:
        dismiss();
        return true;
    case Qt::Key_Down:
        moveSelection(1);
        return true;
    case Qt::Key_Up:
        moveSelection(-1);
        return true;
    default:
        return false;
    }
}

int PopoverListVC::currentRow() const
{
    // With nothing selected the first row counts as current, so Down from no selection moves from
    // row 0.
    return std::max(m_table->selectedRow(), 0);
}

void PopoverListVC::setCurrentRow(int row)
{
    m_table->selectRowAlone(row);
}

void PopoverListVC::moveSelection(int delta)
{
    const int count = m_table->count();
    if (count == 0)
        return;
    const int current = currentRow();
    const int target = clampedRow(current, delta, count);
    // No move, but the current row is still scrolled into view.
    if (target == current) {
        m_table->scrollToItem(m_table->item(current));
        return;
    }
    setCurrentRow(target);
    m_table->scrollToItem(m_table->item(target));
    currentRowChanged(target);
}

void PopoverListVC::commitSelection()
{
    commit(currentRow());
}

void PopoverListVC::hovered(int row)
{
    // Mouse moves within one row arrive repeatedly; only entering a new row changes the selection
    // and notifies.
    if (row == currentRow())
        return;
    setCurrentRow(row);
    currentRowChanged(row);
}

bool PopoverListVC::takePick(int row)
{
    // Out-of-range rows never count, and any pick after the first is refused; in a 3-row list, row
    // 3 or -1 returns false.
    if (m_picked || row < 0 || row >= m_table->count())
        return false;
    m_picked = true;
    return true;
}

void PopoverListVC::selectAndReveal(int row)
{
    // item() yields no item for an out-of-range row, so such a row changes nothing.
    if (QListWidgetItem *item = m_table->item(row)) {
        m_table->selectRowAlone(row);
        m_table->scrollToItem(item);
    }
}

} // namespace tallowick
