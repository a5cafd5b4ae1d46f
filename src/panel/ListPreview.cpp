/*
 * Owns one preview popover and builds its content view on first use. show fills the view and, when
 * the row exists and the list is visible, gathers the list window, the row centre's global y and
 * the screen into PreviewSurroundings. These go with the sizes from measures to previewFrame, and
 * the popover is shown in the frame it returns.
 */
#include "panel/ListPreview.h"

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
    // m_popover is a QPointer, so a popover already destroyed elsewhere reads null here and
    // nothing is deleted twice.
    delete m_popover;
}

PreviewContainerView *ListPreview::view()
{
    if (!m_view) {
        m_view = new PreviewContainerView(m_ui);
        // The view is handed to the popover as its content once, on this first call.
        m_popover->setContentWidget(m_view);
    }
    return m_view;
}

void ListPreview::show(PopoverTableView *table, int row, const QString &header, const QString &text)
{
    view()->show(header, text);
    QListWidgetItem *item = table->item(row);
    if (item && table->isVisible()) {
        QScreen *screen = table->window()->screen();
        // A window not yet on a screen falls back to the primary screen; with no screen at all the
        // available geometry is an empty rect.
        if (!screen)
            screen = QGuiApplication::primaryScreen();
        const PreviewSurroundings around{
            table->window()->frameGeometry(),
            table->viewport()->mapToGlobal(table->visualItemRect(item).center()).y(),
            screen ? screen->availableGeometry() : QRect(),
            Popover::servedWindowFrame(table),
        };
        m_popover->showInFrame(table->viewport(), previewFrame(around, measures()));
    }
    if (!table->hasFocus())
        table->setFocus();
}

PreviewMeasures ListPreview::measures()
{
    const QSize size = m_popover->frameSizeFor(m_ui.previewPopoverSize.toSize());
    // Narrower than its header the buttons would be cut; narrower than half its width the text
    // breaks every few words.
    const int headerWidth = m_popover->frameSizeFor(view()->minimumSizeHint()).width();
    // Shorter than its header and three lines, a turn could hardly be told from the next.
    const int minHeight = m_popover->frameSizeFor(QSize(0, view()->heightForLines(3))).height();
    // With a frame width of 400 and a header needing 150, the least width passed on is max(150,
    // 200) = 200.
    return {size, m_margin, std::max(headerWidth, size.width() / 2), minHeight};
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
