#pragma once

#include "capture/ClipItem.h"
#include "panel/ListPreview.h"
#include "panel/PopoverListVC.h"

#include <QPointer>

#include <functional>

namespace tallowick {

class Popover;

// The context list popover's content: the whole clipboard history, the chip's clip selected,
// with the hovered or selected clip's full text in a preview beside it. A click or Return picks
// a clip; the list then closes its preview and its host popover.
class ContextListVC : public PopoverListVC {
    Q_OBJECT
public:
    using TitleProvider = std::function<QString(const ClipItem &clip, int row)>;

    ContextListVC(const QList<ClipItem> &items, int selectedIndex, TitleProvider titleProvider,
                  const PromptPanelSizeStore::Metrics &ui, QWidget *parent = nullptr);

    void showPreview(int row);

    ListPreview &preview() { return m_preview; }
    QString currentPreviewText() const { return m_currentPreviewText; }

    QPointer<Popover> hostPopover;
    // The picked row; at most once, as every pick closes the list.
    std::function<void(int row)> onPick;
    // Kept for the owner: the list closes its host popover itself.
    std::function<void()> onClose;

protected:
    int currentRow() const override;
    void currentRowChanged(int row) override;
    void commit(int row) override;
    void dismiss() override;
    void opening() override;
    void opened() override;

private:
    void rowClicked(int row);

    QList<ClipItem> m_items;
    int m_selectedIndex;
    TitleProvider m_titleProvider;
    ListPreview m_preview;
    QString m_currentPreviewText;
};

} // namespace tallowick
