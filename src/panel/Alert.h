#pragma once

#include <QDialog>
#include <QList>
#include <QStringList>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace tallowick {

// The dialog of every alert: a bold title, an informative text and buttons in the order given,
// the first one the default. Every text is shown literally (error pages, answers and file
// names come from outside), selectable, and cut to text::maxShownLength; a long informative
// text scrolls. It stays above
// our floating panel and popovers.
class Alert : public QDialog {
    Q_OBJECT
public:
    enum class Style { warning, informational };

    Alert(Style style, const QString &title, const QString &informativeText, const QStringList &buttons,
          QWidget *parent = nullptr);

    // A widget shown between the texts and the buttons (a text field of a dialog); owned by the
    // alert.
    void setAccessoryWidget(QWidget *accessory);

    // The index of the button that ended the alert, -1 while it runs. Escape and the window's
    // close button press "Cancel" when there is one, or the only button; exec() answers the same
    // index, and finished() carries it. Without such a button Escape does nothing, and a close
    // (the window's button, a quit) ends the alert with none pressed: -1.
    int pressedButton() const { return m_pressed; }

    // Ends the alert as a click on the button at index does.
    void press(int index);

    QString title() const;
    QString informativeText() const;
    QStringList buttonTitles() const;

Q_SIGNALS:
    void buttonPressed(int index);

public Q_SLOTS:
    void reject() override;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    QLabel *m_title = nullptr;
    QLabel *m_informative = nullptr;
    QVBoxLayout *m_textColumn = nullptr;
    QList<QPushButton *> m_buttons;
    int m_pressed = -1;
};

} // namespace tallowick
