#pragma once

#include <QPushButton>

namespace tallowick {

// The push button of the panel's controls and chips, and of the alerts. The panel moves when
// dragged by its background; a press on this button stays with the button (it accepts the
// press, so the press never reaches the background). Its title keeps clear of its border.
class NonDraggingButton : public QPushButton {
    Q_OBJECT
public:
    explicit NonDraggingButton(QWidget *parent = nullptr);
    explicit NonDraggingButton(const QString &text, QWidget *parent = nullptr);
    NonDraggingButton(const QIcon &icon, const QString &text, QWidget *parent = nullptr);

    // Room for the title with a clear margin on each side of it.
    QSize sizeHint() const override;

protected:
    // How far a title keeps from each side of the button's border.
    static constexpr int labelInset = 5;
    // The gap Qt's push buttons leave between their image and their title.
    static constexpr int imageSpacing = 4;
};

} // namespace tallowick
