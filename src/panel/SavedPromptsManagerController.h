#pragma once

#include <QDialog>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTableWidget>

#include <functional>
#include <optional>

class QPushButton;

namespace tallowick {

class Beeper;
class SavedPromptsStore;

// The window where the user keeps the saved prompts: edit any prompt in place, add one through a
// text dialog, delete the selected one or clear them all. Every change goes through the store and
// is reported through onChange. One controller serves one show(). Main thread only.
class SavedPromptsManagerController : public QObject {
    Q_OBJECT
public:
    SavedPromptsManagerController(SavedPromptsStore &store, Beeper &beeper, std::function<void()> onChange,
                                  QObject *parent = nullptr);
    ~SavedPromptsManagerController() override;

    // Opens the window application-modally, without a nested event loop; closed runs once when it
    // has closed, by "Done" or by the title bar's close button.
    void show(std::function<void()> closed);

    // The window while it is open; for the owner's tests.
    QDialog *panel() const { return m_panel; }
    QTableWidget *tableView() const { return m_tableView; }

protected:
    // Commits an edit still open before the title bar's close hides the window.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildPanel();
    void reload(std::optional<int> row);
    void updateButtons();
    int selectedRow() const;
    void commitEdit(int row, const QString &text);
    void addPrompt();
    void deleteSelectedPrompt();
    void clearAllPrompts();
    void closePanel();
    void windowWillClose();

    SavedPromptsStore &m_store;
    Beeper &m_beeper;
    std::function<void()> m_onChange;
    std::function<void()> m_closed;
    QStringList m_prompts;
    QPointer<QDialog> m_panel;
    QPointer<QTableWidget> m_tableView;
    QPointer<QPushButton> m_deleteButton;
    QPointer<QPushButton> m_clearButton;
    bool m_modalStopped = false;
};

} // namespace tallowick
