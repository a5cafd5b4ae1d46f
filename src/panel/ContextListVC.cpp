/*
 * Shows every clip with a preview of the selected row beside the list. Rows are titled by the
 * title provider; selection changes, currentRowChanged and clicks all lead to showPreview, which
 * fills m_preview and remembers the text shown. A pick goes through takePick, then onPick, then
 * dismiss, which closes the preview and the host popover.
 */
#include "panel/ContextListVC.h"

#include "panel/DisplayText.h"
#include "panel/Popover.h"
#include "panel/PopoverTableView.h"
#include "panel/PreviewContainerView.h"

namespace tallowick {

namespace {
// Room the right side must offer beyond the preview's width.
constexpr int kPreviewMargin = 28;
} // namespace

ContextListVC::ContextListVC(const QList<ClipItem> &items, int selectedIndex, TitleProvider titleProvider,
                             const PromptPanelSizeStore::Metrics &ui, QWidget *parent)
    : PopoverListVC(ui, parent)
    , m_items(items)
    , m_selectedIndex(selectedIndex)
    , m_titleProvider(std::move(titleProvider))
    , m_preview(this, ui, kPreviewMargin)
{
    for (qsizetype row = 0; row < items.size(); ++row)
        table()->addItem(m_titleProvider(items[row], int(row)));
    followHover();
    connect(table(), &QListWidget::clicked, this, [this](const QModelIndex &index) { rowClicked(index.row()); });
    connect(table(), &QListWidget::itemSelectionChanged, this, [this] {
        const int row = table()->selectedRow();
        if (row >= 0)
            showPreview(row);
    });
    fitToRows(ui, ui.contextListPopoverSize);
}

void ContextListVC::opening()
{
    // Starts on the chip's clip.
    selectAndReveal(m_selectedIndex);
    table()->setFocus();
}

void ContextListVC::opened()
{
    // The preview follows the selection made in opening.
    const int row = table()->selectedRow();
    if (row >= 0)
        showPreview(row);
}

int ContextListVC::currentRow() const
{
    const int selected = table()->selectedRow();
    // With nothing selected, the chip's clip counts as current.
    return selected >= 0 ? selected : m_selectedIndex;
}

void ContextListVC::currentRowChanged(int row)
{
    showPreview(row);
}

void ContextListVC::rowClicked(int row)
{
    // Clicks are ignored while clicksCount is false, and a click outside any row gives -1.
    if (!clicksCount() || row < 0)
        return;
    showPreview(row);
    commit(row);
}

void ContextListVC::commit(int row)
{
    // A refused pick neither reports nor closes.
    if (!takePick(row))
        return;
    if (onPick)
        onPick(row);
    dismiss();
}

void ContextListVC::dismiss()
{
    m_preview.close();
    if (hostPopover)
        hostPopover->close();
}

void ContextListVC::showPreview(int row)
{
    // A row without a clip closes any open preview.
    if (row < 0 || row >= m_items.size()) {
        m_preview.close();
        return;
    }
    const ClipItem &clip = m_items[row];
    m_currentPreviewText = contextPreviewText(clip, m_titleProvider(clip, row));
    m_preview.show(table(), row, contextPreviewHeader(clip.type), m_currentPreviewText);
}

} // namespace tallowick
