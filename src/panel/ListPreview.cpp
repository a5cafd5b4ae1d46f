#include "panel/ListPreview.h"

#include "panel/ListGeometry.h"
#include "panel/Popover.h"
#include "panel/PopoverTableView.h"
#include "panel/PreviewContainerView.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

namespace tallowick {

ListPreview::ListPreview(QWidget *owner, const PromptPanelSizeStore::Metrics &ui, int margin)
    : m_popover(new Popover(owner))
    , m_ui(ui)
    , m_margin(margin)
{
    m_popover->setBehavior(Popover::Behavior::applicationDefined);
    m_popover->setTakesFocus(false);
    m_popover->setContentSize(ui.previewPopoverSize.toSize());
}

ListPreview::~ListPreview()
{
    delete m_popover;
}

PreviewContainerView *ListPreview::view()
{
    if (!m_view) {
        m_view = new PreviewContainerView(m_ui);
        m_popover->setContentWidget(m_view);
    }
    return m_view;
}

void ListPreview::show(PopoverTableView *table, int row, const QString &header, const QString &text)
{
    view()->show(header, text);
    QListWidgetItem *item = table->item(row);
    if (item && table->isVisible()) {
        // A row with a long title reaches past the list's right edge; the preview goes beside the
        // part of it that shows.
        QRect rowRect = table->visualItemRect(item);
        rowRect.setLeft(std::max(rowRect.left(), 0));
        rowRect.setRight(std::min(rowRect.right(), table->viewport()->width() - 1));
        const QRect global(table->viewport()->mapToGlobal(rowRect.topLeft()), rowRect.size());
        QScreen *screen = table->window()->screen();
        if (!screen)
            screen = QGuiApplication::primaryScreen();
        const QRect visible = screen ? screen->availableGeometry() : QRect();
        const int spaceRight = visible.x() + visible.width() - (global.x() + global.width());
        const int spaceLeft = global.x() - visible.x();
        const int midY = rowRect.center().y();
        if (previewOpensRight(m_ui.previewPopoverSize.width(), m_margin, spaceRight, spaceLeft))
            m_popover->showRelativeTo(table->viewport(), QRect(rowRect.right(), midY - 1, 2, 2), Popover::Edge::right);
        else
            m_popover->showRelativeTo(table->viewport(), QRect(rowRect.left(), midY - 1, 2, 2), Popover::Edge::left);
    }
    if (!table->hasFocus())
        table->setFocus();
}

void ListPreview::close()
{
    if (m_popover && m_popover->isShown())
        m_popover->close();
}

bool ListPreview::isShown() const
{
    return m_popover && m_popover->isShown();
}

} // namespace tallowick
