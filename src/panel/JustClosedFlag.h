#pragma once

#include <QObject>

class QWidget;

namespace tallowick {

// Set when one of the panel's popovers closes, so that the click that closed it (on the very
// button that opens it) does not open it again. A press closes a popover, but the button acts
// on the release, which comes in a later turn of the event loop: a flag closed by a click
// stays set until that click's release has been handled; otherwise it clears on the next turn.
class JustClosedFlag : public QObject {
    Q_OBJECT
public:
    explicit JustClosedFlag(QObject *parent = nullptr);

    // outsideClickTarget: the widget whose press closed the popover, or null.
    void set(QWidget *outsideClickTarget);
    bool isSet() const { return m_set; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void clearOnNextTurn();

    bool m_set = false;
    bool m_awaitingRelease = false;
    quint64 m_generation = 0;
};

} // namespace tallowick
