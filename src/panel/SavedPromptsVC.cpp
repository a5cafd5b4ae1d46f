/*
 * Shows the prompts as numbered rows in a popover list and turns a click into a pick, after which
 * the popover window closes.
 */
#include "panel/SavedPromptsVC.h"

#include "panel/DisplayText.h"
#include "panel/PopoverTableView.h"

namespace tallowick {

SavedPromptsVC::SavedPromptsVC(const QStringList &prompts, int selectedIndex, const PromptPanelSizeStore::Metrics &ui,
                               QWidget *parent)
    : PopoverListVC(ui, parent)
    , m_selectedIndex(selectedIndex)
{
    table()->setTextElideMode(Qt::ElideMiddle);
    for (qsizetype i = 0; i < prompts.size(); ++i)
        table()->addItem(numberedTitle(i, prompts[i]));
    connect(table(), &QListWidget::clicked, this, [this](const QModelIndex &index) { rowClicked(index.row()); });
    fitToRows(ui, ui.savedPromptsPopoverSize);
}

void SavedPromptsVC::focusList()
{
    table()->setFocus();
    table()->scrollToItem(table()->item(currentRow()));
}

void SavedPromptsVC::opening()
{
    // The row given at construction is selected and revealed each time the popover opens.
    selectAndReveal(m_selectedIndex);
    table()->setFocus();
}

void SavedPromptsVC::dismiss()
{
    window()->close();
}

void SavedPromptsVC::rowClicked(int row)
{
    // Ignores the click when clicksCount() is zero or the click hit no row.
    if (!clicksCount() || row < 0)
        return;
    commit(row);
    window()->close();
}

void SavedPromptsVC::commit(int row)
{
    // onPick runs only when it is set and takePick accepts the row.
    if (onPick && takePick(row))
        onPick(row);
}

} // namespace tallowick
