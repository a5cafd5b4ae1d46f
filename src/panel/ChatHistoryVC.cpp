/*
 * Fills a popover list with chat turns and keeps a preview beside it for the turn under the
 * cursor. The list never selects rows itself. Rows are marked only through the selection model: by
 * Space, by a click, or by the preselection applied on opening. Each change reports the selected
 * turns to onSelectionChanged in row order. The cursor row drives the preview, and showPreview
 * records that turn's text in m_currentPreviewText, which Ctrl+C, the Copy and Insert buttons and
 * insertTurn all work from. The preview's buttons are built on the first preview, and the preview
 * closes when the list hides, is dismissed or opens with no row under the cursor.
 */
#include "panel/ChatHistoryVC.h"

#include "panel/KeyLabels.h"
#include "panel/ListGeometry.h"
#include "panel/DisplayText.h"
#include "panel/Popover.h"
#include "panel/PopoverTableView.h"
#include "panel/PanelFonts.h"
#include "panel/PreviewContainerView.h"
#include "platform/Pasteboard.h"
#include "platform/PasteboardTypes.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QMultiHash>
#include <QTimer>

namespace tallowick {

namespace {
// Room the right side must offer beyond the preview's width.
constexpr int kPreviewMargin = 20;
// How long the Copy button reads "Copied" before its own title comes back.
constexpr int kCopiedFeedbackMs = 1000;

// Made both when the button is built and when the "Copied" feedback ends, so the restored title
// matches the first one.
QString copyTitle()
{
    return inAppKeyLabel(QStringLiteral("Copy ⌘C"));
}
} // namespace

ChatHistoryVC::ChatHistoryVC(const PromptPanelSizeStore::Metrics &ui, Pasteboard &pasteboard, QWidget *parent)
    : PopoverListVC(ui, parent)
    , m_ui(ui)
    , m_pasteboard(pasteboard)
    , m_preview(this, ui, kPreviewMargin)
{
    // Every selection change is made here, as a whole set; the list never selects by itself.
    table()->setSelectionMode(QAbstractItemView::NoSelection);
    followHover();
    // A click goes through rowClicked, which moves the cursor to that row and toggles it, because
    // the list's own selection is off.
    connect(table(), &QListWidget::clicked, this, [this](const QModelIndex &index) { rowClicked(index.row()); });
    // Any change to the selection model, from a click, from Space or from the preselection, is
    // reported to the owner.
    connect(table()->selectionModel(), &QItemSelectionModel::selectionChanged, this, &ChatHistoryVC::reportSelection);
    // Starts with no rows, so the list is fitted to zero rows before any items arrive.
    setItems({});
}

void ChatHistoryVC::setItems(const QList<ChatTurn> &items)
{
    m_items = items;
    // Rows are rebuilt from scratch, so marks made on an earlier set of items do not carry over.
    table()->clear();
    for (const ChatTurn &turn : items)
        table()->addItem(historyRowTitle(turn));
    fitToRows(m_ui, m_ui.chatHistoryPopoverSize);
}

void ChatHistoryVC::setHostPopover(Popover *host)
{
    // Cuts the previous host's connections so its closing no longer reaches this list.
    if (m_hostPopover)
        disconnect(m_hostPopover, nullptr, this, nullptr);
    m_hostPopover = host;
    if (!host)
        return;
    connect(host, &Popover::aboutToClose, this, [this](QWidget *outsideClickTarget) {
        // Only a close caused by a click outside (a non-null target) asks the owner to close; a
        // close with no target leaves onClose uncalled.
        if (outsideClickTarget && onClose)
            onClose();
    });
}

int ChatHistoryVC::cursorRow() const
{
    return table()->cursorRow();
}

int ChatHistoryVC::currentRow() const
{
    const int cursor = cursorRow();
    // With no cursor row, the selected row stands in, and a negative selected row gives 0; e.g.
    // cursor -1 and selected -1 yields row 0.
    return cursor >= 0 ? cursor : std::max(table()->selectedRow(), 0);
}

void ChatHistoryVC::setCurrentRow(int row)
{
    table()->setCursorRow(row);
}

void ChatHistoryVC::currentRowChanged(int row)
{
    // Each cursor move previews that row; a row outside the items closes the preview instead (see
    // showPreview).
    showPreview(row);
}

void ChatHistoryVC::opening()
{
    applyPreselection();
    // The cursor starts on the newest turn, the last row, scrolled to the middle of the view; an
    // empty list gets no cursor.
    if (m_items.isEmpty()) {
        setCurrentRow(-1);
    } else {
        const int last = int(m_items.size()) - 1;
        scrollRowToCenter(last);
        setCurrentRow(last);
    }
    table()->setFocus();
}

void ChatHistoryVC::opened()
{
    // Once the popover is up, the preview follows the cursor row set in opening, or is closed when
    // there is none.
    const int row = cursorRow();
    if (row >= 0 && row < m_items.size())
        showPreview(row);
    else
        m_preview.close();
}

void ChatHistoryVC::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // The preview closes whenever the list hides, whatever hid it.
    m_preview.close();
}

void ChatHistoryVC::applyPreselection()
{
    // Keyed by role and second alone: texts are compared only between turns that agree on those,
    // so long turns cost no more than short ones.
    const auto withoutText = [](const ChatTurn &turn) { return historyIdentityKey({turn.who, QString(), turn.at}); };
    // Several preselected turns can share a key, so each key keeps all of their texts.
    QMultiHash<QString, QString> wanted;
    for (const ChatTurn &turn : std::as_const(preselected))
        wanted.insert(withoutText(turn), turn.text);
    QItemSelection selection;
    // When nothing is preselected, no row is scanned.
    for (int row = 0; !wanted.isEmpty() && row < m_items.size(); ++row) {
        // A row is marked when some preselected turn has the same role and second and exactly its
        // text.
        if (wanted.values(withoutText(m_items[row])).contains(m_items[row].text)) {
            const QModelIndex index = table()->model()->index(row, 0);
            selection.select(index, index);
        }
    }
    // ClearAndSelect replaces any earlier marks, so an empty preselection clears them all; the
    // change reaches reportSelection.
    table()->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
}

void ChatHistoryVC::scrollRowToCenter(int row)
{
    QListWidgetItem *item = table()->item(row);
    if (!item)
        return;
    QScrollBar *bar = table()->verticalScrollBar();
    // The item rect is relative to the viewport, so adding the scroll value gives the row's top in
    // the whole content, whose height is the scroll maximum plus the viewport. E.g. top 40 at
    // value 200, viewport 300 and maximum 700 gives top 240 in content 1000.
    const QRect rect = table()->visualItemRect(item);
    const int viewport = table()->viewport()->height();
    const int content = bar->maximum() + viewport;
    bar->setValue(qRound(centredScrollOffset(rect.top() + bar->value(), rect.height(), viewport, content)));
}

bool ChatHistoryVC::routeOwnKey(QKeyEvent *event)
{
    // Ctrl+C copies the previewed turn and Space toggles the cursor row; returning false leaves
    // every other key to the base list.
    if (event->matches(QKeySequence::Copy)) {
        copyPreviewText();
        return true;
    }
    if (event->key() != Qt::Key_Space)
        return false;
    toggleSelectionAtCursor();
    return true;
}

void ChatHistoryVC::dismiss()
{
    m_preview.close();
    if (onClose)
        onClose();
}

void ChatHistoryVC::commit(int row)
{
    // Return on a row inserts that turn's text.
    insertTurn(row);
}

void ChatHistoryVC::toggleSelectionAtCursor()
{
    const int row = cursorRow();
    // Without a cursor row, or with one past the items, nothing is toggled.
    if (row < 0 || row >= m_items.size())
        return;
    // Toggle flips this row alone and keeps the other marks, so several turns can be chosen.
    table()->selectionModel()->select(table()->model()->index(row, 0), QItemSelectionModel::Toggle);
    showPreview(row);
}

void ChatHistoryVC::rowClicked(int row)
{
    if (row < 0 || row >= m_items.size())
        return;
    // The cursor moves first because the toggle acts on the cursor row.
    setCurrentRow(row);
    toggleSelectionAtCursor();
}

void ChatHistoryVC::reportSelection()
{
    if (!onSelectionChanged)
        return;
    QList<int> rows;
    for (const QModelIndex &index : table()->selectionModel()->selectedRows())
        rows.append(index.row());
    // Sorting hands the owner the turns oldest first, as they are listed, whatever order they were
    // marked in.
    std::sort(rows.begin(), rows.end());
    QList<ChatTurn> selected;
    for (int row : rows) {
        if (row < m_items.size())
            selected.append(m_items[row]);
    }
    onSelectionChanged(selected);
}

void ChatHistoryVC::insertTurn(int row)
{
    if (row < 0 || row >= m_items.size())
        return;
    // The inserted text becomes the preview text, so a later Copy or Insert button uses this turn.
    m_currentPreviewText = m_items[row].text;
    if (onInsert)
        onInsert(m_currentPreviewText);
}

void ChatHistoryVC::buildPreviewButtons()
{
    PreviewContainerView *view = m_preview.view();
    const QFont font = semiboldPixelFont(view->font(), m_ui.previewControlFontSize);
    m_copyButton = new QPushButton(copyTitle(), view);
    m_insertButton = new QPushButton(inAppKeyLabel(QStringLiteral("Insert ↩︎")), view);
    for (QPushButton *button : {m_copyButton, m_insertButton}) {
        button->setFont(font);
        button->setFlat(true);
        // NoFocus keeps the keyboard on the list, so arrows and Space keep working after a button
        // is clicked.
        button->setFocusPolicy(Qt::NoFocus);
        view->headerRow()->addWidget(button);
    }
    connect(m_copyButton, &QPushButton::clicked, this, &ChatHistoryVC::copyPreviewText);
    // Sends whichever turn was last previewed or inserted, and does nothing while that text is
    // empty.
    connect(m_insertButton, &QPushButton::clicked, this, [this] {
        if (!m_currentPreviewText.isEmpty() && onInsert)
            onInsert(m_currentPreviewText);
    });
}

void ChatHistoryVC::showPreview(int row)
{
    if (row < 0 || row >= m_items.size()) {
        m_preview.close();
        return;
    }
    // The buttons are made on the first preview only; a null m_copyButton means they do not exist
    // yet.
    if (!m_copyButton)
        buildPreviewButtons();
    const ChatTurn &turn = m_items[row];
    m_currentPreviewText = turn.text;
    m_preview.show(table(), row, historyPreviewHeader(turn.who), turn.text);
}

void ChatHistoryVC::copyPreviewText()
{
    m_pasteboard.clear();
    PasteboardItem item;
    // The text goes on the pasteboard as UTF-8 under the plain-text type only.
    item.representations.append({QString(uti::plainText), m_currentPreviewText.toUtf8()});
    m_pasteboard.writeItems({item});
    // Before any preview the button does not exist, so the copy happens without feedback.
    if (!m_copyButton)
        return;
    m_copyButton->setText(QStringLiteral("Copied"));
    // The timer is bound to the button and is dropped if the button goes first; a second copy
    // within the interval starts another timer.
    QTimer::singleShot(kCopiedFeedbackMs, m_copyButton, [button = m_copyButton] { button->setText(copyTitle()); });
}

} // namespace tallowick
