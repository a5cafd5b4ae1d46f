#pragma once

#include "panel/PreviewPlacement.h"
#include "panel/PromptPanelSizeStore.h"

#include <QPointer>
#include <QWidget>

namespace tallowick {

class Popover;
class PopoverTableView;
class PreviewContainerView;

// The preview popover beside a list: it closes only when told, never takes the keyboard, and
// stands beside the list on the side with room for it, narrowed where the room is short, never
// over the rows. Its view is built on first use.
class ListPreview {
public:
    // margin: the room beyond the preview's width that the right side must offer.
    ListPreview(QWidget *owner, const PromptPanelSizeStore::Metrics &ui, int margin);
    ~ListPreview();

    PreviewContainerView *view();
    // Shows the row's header and text beside the row (when the list is on screen) and keeps the
    // keyboard with the list.
    void show(PopoverTableView *table, int row, const QString &header, const QString &text);
    void close();
    bool isShown() const;
    Popover *popover() const { return m_popover; }

private:
    PreviewMeasures measures();

    QPointer<Popover> m_popover;
    PromptPanelSizeStore::Metrics m_ui;
    int m_margin;
    PreviewContainerView *m_view = nullptr;
};

} // namespace tallowick
