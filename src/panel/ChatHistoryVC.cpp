#include "panel/ChatHistoryVC.h"

#include "panel/KeyLabels.h"
#include "panel/ListGeometry.h"
#include "panel/ListTexts.h"
#include "panel/Popover.h"
#include "panel/PopoverTableView.h"
#include "panel/PreviewContainerView.h"
#include "platform/Pasteboard.h"
#include "platform/PasteboardTypes.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QSet>
#include <QTimer>
#include <QVBoxLayout>

namespace tallowick {

namespace {
// Room the right side must offer beyond the preview's width.
constexpr int kPreviewMargin = 20;
constexpr int kCopiedFeedbackMs = 1000;

QString copyTitle()
{
    return inAppKeyLabel(QStringLiteral("Copy ⌘C"));
}
} // namespace

ChatHistoryVC::ChatHistoryVC(const PromptPanelSizeStore::Metrics &ui, Pasteboard &pasteboard, QWidget *parent)
    : QWidget(parent)
    , m_ui(ui)
    , m_pasteboard(pasteboard)
    , m_table(new PopoverTableView(qRound(ui.tableRowHeight), qRound(ui.tableTextFontSize), this))
    , m_preview(this, ui, kPreviewMargin)
{
    // Every selection change is made here, as a whole set; the list never selects by itself.
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    m_table->keyRouter = [this](QKeyEvent *event) { return handleKey(event); };
    m_table->onHover = [this](int row) { hovered(row); };
    connect(m_table, &QListWidget::clicked, this, [this](const QModelIndex &index) { rowClicked(index.row()); });
    connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, this, &ChatHistoryVC::reportSelection);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_table);
    setItems({});
}

void ChatHistoryVC::setItems(const QList<ChatTurn> &items)
{
    m_items = items;
    m_table->clear();
    for (const ChatTurn &turn : items)
        m_table->addItem(historyRowTitle(turn));
    const QSizeF size = m_ui.chatHistoryPopoverSize;
    setFixedSize(qRound(size.width()),
                 qRound(listHeight(m_ui.tableRowHeight, m_ui.tableVerticalPadding, items.size(), size.height())));
}

void ChatHistoryVC::setHostPopover(Popover *host)
{
    if (m_hostPopover)
        disconnect(m_hostPopover, nullptr, this, nullptr);
    m_hostPopover = host;
    if (!host)
        return;
    connect(host, &Popover::aboutToClose, this, [this](QWidget *outsideClickTarget) {
        if (outsideClickTarget && onClose)
            onClose();
    });
}

int ChatHistoryVC::cursorRow() const
{
    return m_table->cursorRow();
}

void ChatHistoryVC::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    applyPreselection();
    if (m_items.isEmpty()) {
        setCursor(-1);
    } else {
        const int last = int(m_items.size()) - 1;
        scrollRowToCenter(last);
        setCursor(last);
    }
    m_table->setFocus();
    QTimer::singleShot(0, this, [this] {
        const int row = cursorRow();
        if (row >= 0 && row < m_items.size())
            showPreview(row);
        else
            m_preview.close();
    });
}

void ChatHistoryVC::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_preview.close();
}

void ChatHistoryVC::applyPreselection()
{
    QSet<QString> keys;
    for (const ChatTurn &turn : std::as_const(preselected))
        keys.insert(historyIdentityKey(turn));
    QItemSelection selection;
    for (int row = 0; row < m_items.size(); ++row) {
        if (keys.contains(historyIdentityKey(m_items[row]))) {
            const QModelIndex index = m_table->model()->index(row, 0);
            selection.select(index, index);
        }
    }
    m_table->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
}

void ChatHistoryVC::setCursor(int row)
{
    m_table->setCursorRow(row);
}

void ChatHistoryVC::scrollRowToCenter(int row)
{
    QListWidgetItem *item = m_table->item(row);
    if (!item)
        return;
    QScrollBar *bar = m_table->verticalScrollBar();
    const QRect rect = m_table->visualItemRect(item);
    const int viewport = m_table->viewport()->height();
    const int content = bar->maximum() + viewport;
    bar->setValue(qRound(centredScrollOffset(rect.top() + bar->value(), rect.height(), viewport, content)));
}

void ChatHistoryVC::keyPressEvent(QKeyEvent *event)
{
    if (!handleKey(event))
        QWidget::keyPressEvent(event);
}

bool ChatHistoryVC::handleKey(QKeyEvent *event)
{
    if (event->matches(QKeySequence::Copy)) {
        copyPreviewText();
        return true;
    }
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        int row = cursorRow();
        if (row < 0)
            row = std::max(m_table->selectedRow(), 0);
        insertTurn(row);
        return true;
    }
    case Qt::Key_Space:
        toggleSelectionAtCursor();
        return true;
    case Qt::Key_Escape:
        m_preview.close();
        if (onClose)
            onClose();
        return true;
    case Qt::Key_Down:
        moveCursor(1);
        return true;
    case Qt::Key_Up:
        moveCursor(-1);
        return true;
    default:
        return false;
    }
}

void ChatHistoryVC::moveCursor(int delta)
{
    if (m_items.isEmpty())
        return;
    int current = cursorRow();
    if (current < 0)
        current = std::max(m_table->selectedRow(), 0);
    const int target = clampedRow(current, delta, int(m_items.size()));
    if (target == current) {
        if (QListWidgetItem *item = m_table->item(current))
            m_table->scrollToItem(item);
        return;
    }
    m_table->scrollToItem(m_table->item(target));
    setCursor(target);
    showPreview(target);
}

void ChatHistoryVC::toggleSelectionAtCursor()
{
    const int row = cursorRow();
    if (row < 0 || row >= m_items.size())
        return;
    m_table->selectionModel()->select(m_table->model()->index(row, 0), QItemSelectionModel::Toggle);
    showPreview(row);
}

void ChatHistoryVC::hovered(int row)
{
    if (row == cursorRow())
        return;
    setCursor(row);
    showPreview(row);
}

void ChatHistoryVC::rowClicked(int row)
{
    if (row < 0 || row >= m_items.size())
        return;
    setCursor(row);
    toggleSelectionAtCursor();
}

void ChatHistoryVC::reportSelection()
{
    if (!onSelectionChanged)
        return;
    QList<int> rows;
    for (const QModelIndex &index : m_table->selectionModel()->selectedRows())
        rows.append(index.row());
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
    m_currentPreviewText = m_items[row].text;
    if (onInsert)
        onInsert(m_currentPreviewText);
}

void ChatHistoryVC::buildPreviewButtons()
{
    PreviewContainerView *view = m_preview.view();
    QFont font = view->font();
    font.setPixelSize(qRound(m_ui.previewControlFontSize));
    font.setWeight(QFont::DemiBold);
    m_copyButton = new QPushButton(copyTitle(), view);
    m_insertButton = new QPushButton(inAppKeyLabel(QStringLiteral("Insert ↩︎")), view);
    for (QPushButton *button : {m_copyButton, m_insertButton}) {
        button->setFont(font);
        button->setFlat(true);
        button->setFocusPolicy(Qt::NoFocus);
        view->headerRow()->addWidget(button);
    }
    connect(m_copyButton, &QPushButton::clicked, this, &ChatHistoryVC::copyPreviewText);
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
    if (!m_copyButton)
        buildPreviewButtons();
    const ChatTurn &turn = m_items[row];
    m_currentPreviewText = turn.text;
    m_preview.view()->show(historyPreviewHeader(turn.who), turn.text);
    m_preview.showBeside(m_table, row);
}

void ChatHistoryVC::copyPreviewText()
{
    m_pasteboard.clear();
    PasteboardItem item;
    item.representations.append({QString(uti::plainText), m_currentPreviewText.toUtf8()});
    m_pasteboard.writeItems({item});
    if (!m_copyButton)
        return;
    m_copyButton->setText(QStringLiteral("Copied"));
    QTimer::singleShot(kCopiedFeedbackMs, m_copyButton, [button = m_copyButton] { button->setText(copyTitle()); });
}

} // namespace tallowick
