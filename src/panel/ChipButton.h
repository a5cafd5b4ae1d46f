#pragma once

#include "panel/NonDraggingButton.h"

class QStyleOptionButton;

namespace tallowick {

// A chip: its clip's title, cut at the tail to the width the button gets, with its image after
// the title. The title is outside text: shown literally, never as a mnemonic.
class ChipButton : public NonDraggingButton {
    Q_OBJECT
public:
    explicit ChipButton(const QString &title, QWidget *parent = nullptr);

    QString title() const { return m_title; }
    void setTitle(const QString &title);
    // The title as painted at the button's present width.
    QString displayedTitle() const;

    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QRect textRect() const;
    // Where the title and the image go: the style's contents, clear of the border.
    QRect labelArea(const QStyleOptionButton &option) const;

    QString m_title;
};

} // namespace tallowick
