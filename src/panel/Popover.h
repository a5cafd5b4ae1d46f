#pragma once

#include <QFrame>
#include <QPointer>
#include <QRect>
#include <QSize>

namespace tallowick {

// A frameless floating window placed at one side of an anchor, holding one content widget set
// by its user. It watches clicks in all of our windows through an application-wide event
// filter rather than grabbing the mouse, so that a list and the preview beside it both stay
// usable. A click into a popover anchored inside this one counts as a click inside.
class Popover : public QFrame {
    Q_OBJECT
public:
    enum class Behavior {
        applicationDefined, // closes only when told
        transient, // closes on a click outside it, in any of our windows or another application
        semitransient, // closes on a click outside it in its owner, the anchor's window (in any
                       // window of ours when it has no anchor widget)
    };
    // The side of the anchor on which the popover appears.
    enum class Edge { left, top, right, bottom };
    // Space between a popover and what it stands beside.
    static constexpr int gap = 2;

    explicit Popover(QWidget *parent = nullptr);
    ~Popover() override;

    void setBehavior(Behavior behavior);
    Behavior behavior() const { return m_behavior; }

    // A preview beside a list must leave the keyboard with the list: it shows without
    // activating and never accepts focus. Set before showing.
    void setTakesFocus(bool takesFocus);
    bool takesFocus() const { return m_takesFocus; }

    // Takes ownership; a previous content widget is deleted.
    void setContentWidget(QWidget *content);
    QWidget *contentWidget() const { return m_content; }
    void setContentSize(const QSize &size);
    QSize contentSize() const { return m_contentSize; }
    // The size of the whole popover around content of the given size.
    QSize frameSizeFor(const QSize &contentSize) const;

    // Shows the popover beside rect (in the anchor's coordinates), on the preferred side when it
    // fits on the screen, else on the opposite side, kept within the screen and off the window
    // that the anchor belongs to (for a preview: the window its list serves) where there is room.
    // It takes the keyboard only while one of our windows has it.
    void showRelativeTo(QWidget *anchor, const QRect &rect, Edge preferredEdge);
    // The same for a rectangle in global coordinates, with no owner window.
    void showRelativeTo(const QRect &globalRect, Edge preferredEdge);
    // Shows the popover with its top-left corner at a global point, with no owner window.
    void showAt(const QPoint &globalTopLeft);
    // Shows the popover in a global frame that its user chose, the content resized to fill it,
    // anchored to a widget as showRelativeTo() is (a preview that its list places itself).
    void showInFrame(QWidget *anchor, const QRect &frame);
    bool isShown() const { return m_shown; }

    // Where a popover of the given size goes beside a global anchor rectangle, within the
    // available screen area and, where the area leaves room, clear of keepClear.
    static QRect placement(const QRect &anchor, const QSize &size, Edge preferredEdge, const QRect &available,
                           const QRect &keepClear = {});
    // The frame of the window that a popover anchored in this widget serves: the widget's own
    // window, or, when that is a popover, the window that popover serves. Null when there is none
    // or it is hidden.
    static QRect servedWindowFrame(const QWidget *anchor);

Q_SIGNALS:
    // Sent once per closing, before the popover hides (isShown() already answers false).
    // outsideClickTarget is the widget whose mouse press closes it, which receives that press
    // next; null when code, its owner window hiding or leaving the application closes it.
    void aboutToClose(QWidget *outsideClickTarget);
    void closed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void present(const QRect &globalAnchor, Edge preferredEdge);
    void presentAt(const QRect &frame);
    void finishClosing(QWidget *outsideClickTarget);
    bool holdsWindow(const QWidget *window) const;
    bool closesOnPressIn(const QWidget *window) const;
    void applicationStateChanged();

    Behavior m_behavior = Behavior::applicationDefined;
    bool m_takesFocus = true;
    bool m_shown = false;
    bool m_hadKeyboard = false; // since it last showed
    QPointer<QWidget> m_content;
    QPointer<QWidget> m_anchor;
    QPointer<QWidget> m_keyWindow; // the window that keeps the keyboard while a preview shows
    QSize m_contentSize;
    QWidget *m_pendingClickTarget = nullptr;
};

} // namespace tallowick
