#pragma once

#include "capture/ClipItem.h"
#include "panel/ListPreview.h"
#include "panel/PromptPanelSizeStore.h"

#include <QPointer>
#include <QWidget>

#include <functional>

namespace tallowick {

class Popover;
class PopoverTableView;

// The context list popover's content: the whole clipboard history, the chip's clip selected,
// with the hovered or selected clip's full text in a preview beside it. A click or Return picks
// a clip; the list then closes its preview and its host popover.
class ContextListVC : public QWidget {
    Q_OBJECT
public:
    using TitleProvider = std::function<QString(const ClipItem &clip, int row)>;

    ContextListVC(const QList<ClipItem> &items, int selectedIndex, TitleProvider titleProvider,
                  const PromptPanelSizeStore::Metrics &ui, QWidget *parent = nullptr);

    void showPreview(int row);
    void moveSelection(int delta);
    void commitSelection();

    PopoverTableView *table() const { return m_table; }
    ListPreview &preview() { return m_preview; }
    QString currentPreviewText() const { return m_currentPreviewText; }

    QPointer<Popover> hostPopover;
    // The picked row; at most once, as every pick closes the list.
    std::function<void(int row)> onPick;
    // Kept for the owner: the list closes its host popover itself.
    std::function<void()> onClose;

protected:
    void showEvent(QShowEvent *event) override;

private:
    bool routeKey(QKeyEvent *event);
    void hovered(int row);
    void rowClicked(int row);
    void pick(int row);
    void closeAll();

    PopoverTableView *m_table;
    QList<ClipItem> m_items;
    int m_selectedIndex;
    TitleProvider m_titleProvider;
    ListPreview m_preview;
    QString m_currentPreviewText;
    bool m_allowCommitOnSelection = false;
    bool m_picked = false;
};

} // namespace tallowick
