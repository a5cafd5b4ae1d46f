#pragma once

#include "panel/PopoverListVC.h"

#include <QStringList>

#include <functional>

namespace tallowick {

// The saved-prompts popover's content: the prompts as a numbered list. It reports which row was
// picked; the owner inserts the prompt and closes the popover.
class SavedPromptsVC : public PopoverListVC {
    Q_OBJECT
public:
    SavedPromptsVC(const QStringList &prompts, int selectedIndex, const PromptPanelSizeStore::Metrics &ui,
                   QWidget *parent = nullptr);

    // Gives the list the keyboard focus and reveals the selected row.
    void focusList();

    // At most once per opening: every pick closes the list.
    std::function<void(int index)> onPick;

protected:
    void opening() override;
    void commit(int row) override;
    void dismiss() override;

private:
    void rowClicked(int row);

    int m_selectedIndex;
};

} // namespace tallowick
