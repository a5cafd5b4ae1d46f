/*
 * Runs an application-modal dialog for editing the saved prompts: a one-column table edited in
 * place, with Add, Delete, Clear All and Done. show builds a new dialog, fills the table from the
 * store and selects the first row. Every change goes to the store, calls onChange, and then reload
 * reads the store again and restores a selection. m_prompts is the snapshot the table was filled
 * from, so a table row number is also a store index. Closing commits any open edit through the
 * event filter, and windowWillClose then deletes the dialog and calls the closed callback last.
 */
#include "panel/SavedPromptsManagerController.h"

#include "panel/Alert.h"
#include "panel/AlertPresentation.h"
#include "panel/PromptCellDelegate.h"
#include "panel/SavedPromptsStore.h"
#include "platform/Beeper.h"

#include <QDialog>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace tallowick {
namespace {

// Used both as the default and as the minimum section size, so under the Fixed resize mode every
// row is exactly this tall.
constexpr int kRowHeight = 26;

QPushButton *rowButton(const QString &title, QHBoxLayout *row)
{
    // The button has no parent until the row layout is placed in the dialog's column layout, which
    // reparents it to the dialog.
    auto *button = new QPushButton(title);
    // No button answers Return: it belongs to the table's editing.
    button->setAutoDefault(false);
    row->addWidget(button);
    return button;
}

// The row to select after a change to the row acted on, given the number of prompts left.
std::optional<int> rowAfterChange(qsizetype count, int row)
{
    // Keeps the same index while it still exists and otherwise falls back to the last row:
    // deleting row 4 of 5 leaves 4 prompts, and min(3, 4) selects row 3. With no prompts left
    // there is no selection.
    if (count == 0)
        return std::nullopt;
    return std::min(int(count) - 1, row);
}

} // namespace

SavedPromptsManagerController::SavedPromptsManagerController(SavedPromptsStore &store, Beeper &beeper,
                                                             std::function<void()> onChange, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_beeper(beeper)
    , m_onChange(std::move(onChange))
    , m_prompts(store.prompts())
{
}

SavedPromptsManagerController::~SavedPromptsManagerController()
{
    // The dialog has no parent, so the controller deletes it. Once the dialog is destroyed the
    // guarded pointer reads null and this delete does nothing.
    delete m_panel.data();
}

void SavedPromptsManagerController::show(std::function<void()> closed)
{
    // Stored before the dialog exists, so windowWillClose can find it and hand it over.
    m_closed = std::move(closed);
    buildPanel();
    reload(m_prompts.isEmpty() ? std::nullopt : std::optional<int>(0));
    // Rearms windowWillClose so that it runs once for this showing.
    m_modalStopped = false;
    m_panel->show();
    m_panel->raise();
    m_panel->activateWindow();
    // Gives the table the keyboard, so the arrow keys and the edit key work on it straight away.
    m_tableView->setFocus(Qt::OtherFocusReason);
}

void SavedPromptsManagerController::buildPanel()
{
    // No parent, and kept on top, so the dialog stands on its own above other windows while it
    // blocks input to the rest of the application.
    auto *panel = new QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                           Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);
    panel->setWindowTitle(QStringLiteral("Manage Saved Prompts"));
    panel->setWindowModality(Qt::ApplicationModal);
    panel->setFixedSize(560, 360);
    // Centred on the primary screen's available area; when there is no screen the dialog keeps its
    // default position.
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        panel->move(screen->availableGeometry().center() - panel->rect().center());

    auto *hint = new QLabel(QStringLiteral("Edit inline, press Return to save, and use Delete for the selected row."));
    hint->setTextFormat(Qt::PlainText);
    QFont hintFont = hint->font();
    hintFont.setPixelSize(11);
    hint->setFont(hintFont);
    QPalette hintPalette = hint->palette();
    hintPalette.setColor(QPalette::WindowText, hintPalette.color(QPalette::PlaceholderText));
    hint->setPalette(hintPalette);
    // The Ignored width lets a long hint be cut off instead of pushing against the fixed-size
    // dialog.
    hint->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

    auto *table = new QTableWidget(0, 1);
    table->horizontalHeader()->hide();
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    table->verticalHeader()->hide();
    table->verticalHeader()->setMinimumSectionSize(kRowHeight);
    table->verticalHeader()->setDefaultSectionSize(kRowHeight);
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table->setShowGrid(false);
    table->setAlternatingRowColors(true);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked |
                           QAbstractItemView::EditKeyPressed);
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table->setWordWrap(false);
    table->setTextElideMode(Qt::ElideRight);
    QFont cellFont = table->font();
    cellFont.setPixelSize(12);
    table->setFont(cellFont);
    table->setMinimumHeight(240);
    // A finished cell edit goes to commitEdit as a row and the new text; the store decides whether
    // it is kept.
    new PromptCellDelegate(table, [this](int row, const QString &text) { commitEdit(row, text); });
    connect(table, &QTableWidget::itemSelectionChanged, this, &SavedPromptsManagerController::updateButtons);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    connect(rowButton(QStringLiteral("Add…"), buttons), &QPushButton::clicked, this,
            &SavedPromptsManagerController::addPrompt);
    m_deleteButton = rowButton(QStringLiteral("Delete"), buttons);
    connect(m_deleteButton, &QPushButton::clicked, this, &SavedPromptsManagerController::deleteSelectedPrompt);
    m_clearButton = rowButton(QStringLiteral("Clear All"), buttons);
    connect(m_clearButton, &QPushButton::clicked, this, &SavedPromptsManagerController::clearAllPrompts);
    buttons->addStretch();
    connect(rowButton(QStringLiteral("Done"), buttons), &QPushButton::clicked, this,
            &SavedPromptsManagerController::closePanel);

    auto *column = new QVBoxLayout(panel);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(10);
    column->addWidget(hint);
    column->addWidget(table, 1);
    column->addLayout(buttons);

    // Lets eventFilter see the Close event before the dialog goes, so an edit still open is
    // committed.
    panel->installEventFilter(this);
    connect(panel, &QDialog::finished, this, &SavedPromptsManagerController::windowWillClose);
    m_panel = panel;
    m_tableView = table;
}

void SavedPromptsManagerController::reload(std::optional<int> row)
{
    // The snapshot is refreshed even without a table, so the count checks stay current.
    m_prompts = m_store.prompts();
    if (!m_tableView)
        return;
    // setRowCount drops extra rows, and setItem replaces the item in each row that remains.
    m_tableView->setRowCount(int(m_prompts.size()));
    for (int i = 0; i < m_prompts.size(); ++i) {
        auto *item = new QTableWidgetItem(m_prompts[i]);
        item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsEditable);
        m_tableView->setItem(i, 0, item);
    }
    // A missing or out-of-range row falls back to row 0, or to no selection when the list is
    // empty.
    if (row && *row >= 0 && *row < m_prompts.size()) {
        m_tableView->setCurrentCell(*row, 0);
        m_tableView->scrollToItem(m_tableView->item(*row, 0));
    } else if (m_prompts.isEmpty()) {
        m_tableView->clearSelection();
    } else {
        m_tableView->setCurrentCell(0, 0);
    }
    updateButtons();
}

void SavedPromptsManagerController::updateButtons()
{
    // Both buttons can be null when this runs before buildPanel.
    if (m_deleteButton)
        m_deleteButton->setEnabled(selectedRow() >= 0);
    if (m_clearButton)
        m_clearButton->setEnabled(!m_prompts.isEmpty());
}

int SavedPromptsManagerController::selectedRow() const
{
    if (!m_tableView)
        return -1;
    const QModelIndexList rows = m_tableView->selectionModel()->selectedRows();
    // Single selection means only the first selected row matters. A row past the snapshot counts
    // as no selection.
    if (rows.isEmpty() || rows.first().row() >= m_prompts.size())
        return -1;
    return rows.first().row();
}

void SavedPromptsManagerController::commitEdit(int row, const QString &text)
{
    // A stale row or unchanged text writes nothing and does not call onChange.
    if (row < 0 || row >= m_prompts.size() || text == m_prompts[row])
        return;
    if (!m_store.update(row, text)) {
        // The editor closes without writing to the item, so the row shows the prompt again.
        m_beeper.beep();
        return;
    }
    // onChange runs only when the stored list really differs from the snapshot. The row is then
    // clamped to the stored count.
    const QStringList stored = m_store.prompts();
    if (stored != m_prompts && m_onChange)
        m_onChange();
    reload(rowAfterChange(stored.size(), row));
}

void SavedPromptsManagerController::addPrompt()
{
    // The text prompt can answer after this controller is gone; the guard makes the callback do
    // nothing in that case.
    QPointer<SavedPromptsManagerController> self(this);
    promptForText(QStringLiteral("Add Saved Prompt"), QStringLiteral("Enter a prompt to keep in your tray menu."),
                  QString(), QStringLiteral("Add"), m_beeper, [self](const QString &text) {
                      if (!self)
                          return;
                      self->m_store.add(text);
                      if (self->m_onChange)
                          self->m_onChange();
                      self->reload(0);
                      if (self->m_tableView)
                          self->m_tableView->setFocus(Qt::OtherFocusReason);
                  });
}

void SavedPromptsManagerController::deleteSelectedPrompt()
{
    const int row = selectedRow();
    // Delete with no row selected only beeps.
    if (row < 0) {
        m_beeper.beep();
        return;
    }
    m_store.remove(row);
    if (m_onChange)
        m_onChange();
    reload(rowAfterChange(m_store.prompts().size(), row));
    m_tableView->setFocus(Qt::OtherFocusReason);
}

void SavedPromptsManagerController::clearAllPrompts()
{
    // With nothing to clear, no alert is shown.
    if (m_store.prompts().isEmpty())
        return;
    auto *alert = new Alert(Alert::Style::warning, QStringLiteral("Clear all saved prompts?"),
                            QStringLiteral("This removes every saved prompt."),
                            {QStringLiteral("Clear"), QStringLiteral("Cancel")});
    QPointer<SavedPromptsManagerController> self(this);
    // Button 0 is Clear. Cancel, or any other answer, leaves the store as it is.
    runAlertModally(alert, nullptr, [self](int button) {
        if (!self || button != 0)
            return;
        self->m_store.clear();
        if (self->m_onChange)
            self->m_onChange();
        self->reload(std::nullopt);
    });
}

void SavedPromptsManagerController::closePanel()
{
    // The close event commits an open edit first; finished then ends the modal run.
    if (m_panel)
        m_panel->close();
}

bool SavedPromptsManagerController::eventFilter(QObject *watched, QEvent *event)
{
    // The type first: while the dialog is being destroyed its children's removal still comes
    // through here, when it no longer is a QDialog to compare with.
    if (event->type() == QEvent::Close && watched == m_panel && m_tableView)
        static_cast<PromptCellDelegate *>(m_tableView->itemDelegate())->commitOpenEditor();
    return QObject::eventFilter(watched, event);
}

void SavedPromptsManagerController::windowWillClose()
{
    // A second finished for the same showing is ignored, so the dialog is not deleted twice and
    // closed is not called twice.
    if (m_modalStopped)
        return;
    m_modalStopped = true;
    if (m_panel)
        m_panel->deleteLater();
    // Last: the owner may let go of this controller once it learns the window closed.
    const std::function<void()> closed = std::move(m_closed);
    if (closed)
        closed();
}

} // namespace tallowick
