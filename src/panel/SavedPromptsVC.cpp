#include "panel/SavedPromptsVC.h"

#include "panel/ListGeometry.h"
#include "panel/ListTexts.h"
#include "panel/PopoverTableView.h"

#include <QKeyEvent>
#include <QTimer>
#include <QVBoxLayout>

namespace tallowick {

SavedPromptsVC::SavedPromptsVC(const QStringList &prompts, int selectedIndex, const PromptPanelSizeStore::Metrics &ui,
                               QWidget *parent)
    : QWidget(parent)
    , m_table(new PopoverTableView(qRound(ui.tableRowHeight), qRound(ui.tableTextFontSize), this))
    , m_prompts(prompts)
    , m_selectedIndex(selectedIndex)
{
    m_table->setTextElideMode(Qt::ElideMiddle);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    for (qsizetype i = 0; i < prompts.size(); ++i)
        m_table->addItem(numberedTitle(i, prompts[i]));
    m_table->keyRouter = [this](QKeyEvent *event) { return routeKey(event); };
    connect(m_table, &QListWidget::clicked, this, [this](const QModelIndex &index) { rowClicked(index.row()); });

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_table);
    const QSizeF size = ui.savedPromptsPopoverSize;
    setFixedSize(qRound(size.width()),
                 qRound(listHeight(ui.tableRowHeight, ui.tableVerticalPadding, prompts.size(), size.height())));
}

void SavedPromptsVC::focusList()
{
    m_table->setFocus();
    const int row = std::max(m_table->selectedRow(), 0);
    if (QListWidgetItem *item = m_table->item(row))
        m_table->scrollToItem(item);
}

void SavedPromptsVC::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_table->selectRowAlone(m_selectedIndex);
    if (QListWidgetItem *item = m_table->item(m_selectedIndex))
        m_table->scrollToItem(item);
    m_table->setFocus();
    // The mouse press that opened the list must not count as a pick.
    QTimer::singleShot(0, this, [this] { m_allowCommitOnSelection = true; });
}

bool SavedPromptsVC::routeKey(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (onPick)
            pick(std::max(m_table->selectedRow(), 0));
        return true;
    case Qt::Key_Escape:
        window()->close();
        return true;
    default:
        return false;
    }
}

void SavedPromptsVC::rowClicked(int row)
{
    if (!m_allowCommitOnSelection || row < 0)
        return;
    pick(row);
    window()->close();
}

void SavedPromptsVC::pick(int row)
{
    if (m_picked || row >= m_prompts.size())
        return;
    m_picked = true;
    if (onPick)
        onPick(row);
}

} // namespace tallowick
