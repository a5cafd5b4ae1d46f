#pragma once

#include "panel/Alert.h"
#include "panel/ChipButton.h"
#include "panel/ChipListView.h"
#include "panel/NonDraggingButton.h"
#include "panel/Popover.h"
#include "panel/PromptInput.h"

#include <QProgressBar>
#include <QWidget>

namespace tallowick::test {

// The prompt panel's own widgets, found as a user finds them on screen, so that tests drive and
// read the panel without it handing its widgets out.
class PanelParts {
public:
    explicit PanelParts(const QWidget &panel) : m_panel(panel) {}

    PromptInput *input() const { return find<PromptInput>(); }
    ChipListView *chips() const { return find<ChipListView>(); }
    QProgressBar *spinner() const { return find<QProgressBar>(); }
    ChipButton *historyButton() const { return find<ChipButton>("historyButton"); }
    ChipButton *savedPromptsButton() const { return find<ChipButton>("savedPromptsButton"); }
    ChipButton *addContextButton() const { return find<ChipButton>("addContextButton"); }
    NonDraggingButton *askButton() const { return find<NonDraggingButton>("askButton"); }
    NonDraggingButton *submitButton() const { return find<NonDraggingButton>("submitButton"); }
    Popover *historyPopover() const { return find<Popover>("historyPopover"); }
    Popover *savedPopover() const { return find<Popover>("savedPromptsPopover"); }
    Popover *contextPopover() const { return find<Popover>("contextPopover"); }
    // The Clear Chat History confirmation while it is open.
    Alert *clearChatHistoryAlert() const { return find<Alert>(); }

private:
    template<typename Widget>
    Widget *find(const char *name = nullptr) const
    {
        return name ? m_panel.findChild<Widget *>(QString::fromLatin1(name)) : m_panel.findChild<Widget *>();
    }

    const QWidget &m_panel;
};

inline PanelParts parts(const QWidget &panel)
{
    return PanelParts(panel);
}

} // namespace tallowick::test
