#pragma once

#include "panel/PromptPanelSizeStore.h"

#include <QStringList>
#include <QWidget>

#include <functional>

namespace tallowick {

class PopoverTableView;

// The saved-prompts popover's content: the prompts as a numbered list. It reports which row was
// picked; the owner inserts the prompt and closes the popover.
class SavedPromptsVC : public QWidget {
    Q_OBJECT
public:
    SavedPromptsVC(const QStringList &prompts, int selectedIndex, const PromptPanelSizeStore::Metrics &ui,
                   QWidget *parent = nullptr);

    // Gives the list the keyboard focus and reveals the selected row.
    void focusList();

    PopoverTableView *table() const { return m_table; }

    // At most once per opening: every pick closes the list.
    std::function<void(int index)> onPick;

protected:
    void showEvent(QShowEvent *event) override;

private:
    bool routeKey(QKeyEvent *event);
    void rowClicked(int row);
    void pick(int row);

    PopoverTableView *m_table;
    QStringList m_prompts;
    int m_selectedIndex;
    bool m_allowCommitOnSelection = false;
    bool m_picked = false;
};

} // namespace tallowick
