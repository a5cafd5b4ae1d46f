#pragma once

#include "panel/Popover.h"
#include "platform/AppHandle.h"

#include <QObject>
#include <QPointer>
#include <QUuid>

#include <optional>

class QWidget;

namespace tallowick {

class Beeper;
class ClipThumbnails;
class ClipboardStore;
class FocusControl;
class FocusKeeper;
class PasteRouter;

// The quick-paste list: the newest clips in a small list at the mouse pointer, over whatever
// application the user works in; the picked clip goes back on the clipboard with every stored
// flavour and is pasted into that application. At most one list is open. Main thread only.
class QuickPaste : public QObject {
    Q_OBJECT
public:
    // The most rows the hot key's list shows.
    static constexpr int defaultMaxRows = 15;

    QuickPaste(ClipboardStore &store, FocusKeeper &focusKeeper, FocusControl &focus, PasteRouter &paster,
               Beeper &beeper, QObject *parent = nullptr);
    ~QuickPaste() override;

    // The prompt panel, which the list must not open over unless the user works in it.
    void setPromptPanel(QWidget *panel);
    // The tray menu's thumbnails, which the list shows instead of decoding the pictures again.
    void setThumbnails(const ClipThumbnails *thumbnails);

    // Opens the list at the pointer in answer to the hot key pressed at userTime (an X server
    // time), closing one still open, and gives it the keyboard. When the prompt panel is the
    // active window, the pick goes into its prompt.
    void showQuickPastePopover(int maxRows, quint32 userTime);
    // Pastes the clip with that identity where the user was at the opening: the prompt, or the
    // application remembered then. A clip that has left the history, or one with nothing that
    // can go there, only beeps.
    void pasteQuickPasteItem(const QUuid &clipId);
    void closeQuickPaste();
    // The open list; null when none is open.
    Popover *quickPastePopover() const { return m_popover; }

private:
    void orderOutPanelUnlessKey();
    void focusQuickPasteSearch();

    ClipboardStore &m_store;
    FocusKeeper &m_focusKeeper;
    FocusControl &m_focus;
    PasteRouter &m_paster;
    Beeper &m_beeper;
    QPointer<QWidget> m_panel;
    QPointer<const ClipThumbnails> m_thumbnails;
    std::optional<AppHandle> m_promptAtOpening; // the prompt panel, when it was active at the opening
    QPointer<Popover> m_popover;
};

} // namespace tallowick
