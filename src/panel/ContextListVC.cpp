#include "panel/ContextListVC.h"

#include "panel/ListGeometry.h"
#include "panel/ListTexts.h"
#include "panel/Popover.h"
#include "panel/PopoverTableView.h"
#include "panel/PreviewContainerView.h"

#include <QKeyEvent>
#include <QTimer>
#include <QVBoxLayout>

namespace tallowick {

namespace {
// Room the right side must offer beyond the preview's width.
constexpr int kPreviewMargin = 28;
} // namespace

ContextListVC::ContextListVC(const QList<ClipItem> &items, int selectedIndex, TitleProvider titleProvider,
                             const PromptPanelSizeStore::Metrics &ui, QWidget *parent)
    : QWidget(parent)
    , m_table(new PopoverTableView(qRound(ui.tableRowHeight), qRound(ui.tableTextFontSize), this))
    , m_items(items)
    , m_selectedIndex(selectedIndex)
    , m_titleProvider(std::move(titleProvider))
    , m_preview(this, ui, kPreviewMargin)
{
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    for (qsizetype row = 0; row < items.size(); ++row)
        m_table->addItem(m_titleProvider(items[row], int(row)));
    m_table->keyRouter = [this](QKeyEvent *event) { return routeKey(event); };
    m_table->onHover = [this](int row) { hovered(row); };
    connect(m_table, &QListWidget::clicked, this, [this](const QModelIndex &index) { rowClicked(index.row()); });
    connect(m_table, &QListWidget::itemSelectionChanged, this, [this] {
        const int row = m_table->selectedRow();
        if (row >= 0)
            showPreview(row);
    });

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_table);
    const QSizeF size = ui.contextListPopoverSize;
    setFixedSize(qRound(size.width()),
                 qRound(listHeight(ui.tableRowHeight, ui.tableVerticalPadding, items.size(), size.height())));
}

void ContextListVC::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_selectedIndex >= 0 && m_selectedIndex < m_items.size()) {
        m_table->selectRowAlone(m_selectedIndex);
        m_table->scrollToItem(m_table->item(m_selectedIndex));
    }
    m_table->setFocus();
    // The press that opened the list must not count as a pick.
    QTimer::singleShot(0, this, [this] {
        const int row = m_table->selectedRow();
        if (row >= 0)
            showPreview(row);
        m_allowCommitOnSelection = true;
    });
}

bool ContextListVC::routeKey(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        commitSelection();
        return true;
    case Qt::Key_Escape:
        closeAll();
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

void ContextListVC::hovered(int row)
{
    if (row != m_table->selectedRow())
        m_table->selectRowAlone(row);
    showPreview(row);
}

void ContextListVC::moveSelection(int delta)
{
    const int count = int(m_items.size());
    if (count == 0)
        return;
    const int selected = m_table->selectedRow();
    const int current = selected >= 0 ? selected : m_selectedIndex;
    const int target = clampedRow(current, delta, count);
    if (target == current) {
        m_table->scrollToItem(m_table->item(current));
        return;
    }
    m_table->selectRowAlone(target);
    m_table->scrollToItem(m_table->item(target));
    showPreview(target);
}

void ContextListVC::commitSelection()
{
    const int selected = m_table->selectedRow();
    pick(selected >= 0 ? selected : m_selectedIndex);
}

void ContextListVC::rowClicked(int row)
{
    if (!m_allowCommitOnSelection || row < 0)
        return;
    showPreview(row);
    pick(row);
}

void ContextListVC::pick(int row)
{
    if (m_picked || row < 0 || row >= m_items.size())
        return;
    m_picked = true;
    if (onPick)
        onPick(row);
    closeAll();
}

void ContextListVC::closeAll()
{
    m_preview.close();
    if (hostPopover)
        hostPopover->close();
}

void ContextListVC::showPreview(int row)
{
    if (row < 0 || row >= m_items.size()) {
        m_preview.close();
        return;
    }
    const ClipItem &clip = m_items[row];
    m_currentPreviewText = contextPreviewText(clip, m_titleProvider(clip, row));
    m_preview.view()->show(contextPreviewHeader(clip.type), m_currentPreviewText);
    m_preview.showBeside(m_table, row);
}

} // namespace tallowick
