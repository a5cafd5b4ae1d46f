/*
 * Builds a fixed-size dialog from an icon beside a column of title, scrolling informative text, an
 * optional accessory and a row of buttons. Each button remembers its index. A click, Escape
 * through reject() and a close all end through press() or done(-1), so exec(), finished() and
 * m_pressed agree on the outcome.
 */
#include "panel/Alert.h"

#include "panel/NonDraggingButton.h"
#include "platform/Text.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>

#include <algorithm>

namespace tallowick {
namespace {

// The informative text is laid out at this width; its scroll area grows with it up to
// kMaxTextHeight and scrolls beyond that.
constexpr int kTextWidth = 360;
constexpr int kMaxTextHeight = 320;
constexpr int kIconSize = 48;

QLabel *plainLabel(const QString &text)
{
    auto *label = new QLabel;
    // Plain text only, so markup or links in outside text are shown literally and never opened.
    label->setTextFormat(Qt::PlainText);
    label->setOpenExternalLinks(false);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    label->setWordWrap(true);
    // A label lays out its whole text on the main thread.
    label->setText(text::shownPrefix(text));
    return label;
}

} // namespace

Alert::Alert(Style style, const QString &title, const QString &informativeText, const QStringList &buttons,
             QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint)
{
    setWindowTitle(text::shownPrefix(title));

    // An informational alert shows the application's own icon, as the desktop's alerts of an
    // application do; the style's information sign stands in while there is none.
    auto *icon = new QLabel;
    // Only informational alerts try the application icon; a warning always uses the style's
    // warning sign.
    QIcon picture = style == Style::informational ? QGuiApplication::windowIcon() : QIcon();
    if (picture.isNull())
        picture = QApplication::style()->standardIcon(style == Style::warning ? QStyle::SP_MessageBoxWarning
                                                                              : QStyle::SP_MessageBoxInformation);
    icon->setPixmap(picture.pixmap(kIconSize, kIconSize));
    icon->setAlignment(Qt::AlignTop);

    m_title = plainLabel(title);
    QFont bold = m_title->font();
    bold.setBold(true);
    m_title->setFont(bold);

    m_informative = plainLabel(informativeText);
    m_informative->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(m_informative);
    scroll->setMinimumWidth(kTextWidth);
    m_informative->setFixedWidth(kTextWidth);
    // heightForWidth gives the wrapped text's height at the fixed width: a text needing 500 pixels
    // is clamped to 320 and scrolls, one needing 80 is shown whole, and -1 is clamped to 0.
    scroll->setFixedHeight(std::clamp(m_informative->heightForWidth(kTextWidth), 0, kMaxTextHeight));
    // An empty text hides the area, so no blank gap is left above the buttons.
    scroll->setVisible(!informativeText.isEmpty());

    m_textColumn = new QVBoxLayout;
    m_textColumn->addWidget(m_title);
    m_textColumn->addWidget(scroll);

    auto *buttonRow = new QHBoxLayout;
    buttonRow->addStretch();
    for (int i = 0; i < buttons.size(); ++i) {
        auto *button = new NonDraggingButton(buttons[i]);
        // With auto-default off, moving focus to another button does not take the default away
        // from the first one.
        button->setAutoDefault(false);
        button->setDefault(i == 0);
        // The index is captured by value, so each button reports its own position in the given
        // list.
        connect(button, &QPushButton::clicked, this, [this, i] { press(i); });
        buttonRow->addWidget(button);
        m_buttons.append(button);
    }
    m_textColumn->addLayout(buttonRow);

    auto *layout = new QHBoxLayout(this);
    layout->addWidget(icon, 0, Qt::AlignTop);
    layout->addLayout(m_textColumn);
    // The window takes the layout's size and cannot be resized by the user; an accessory added
    // later grows it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void Alert::setAccessoryWidget(QWidget *accessory)
{
    // Above the button row, the last item of the column.
    m_textColumn->insertWidget(m_textColumn->count() - 1, accessory);
}

QString Alert::title() const
{
    return m_title->text();
}

QString Alert::informativeText() const
{
    return m_informative->text();
}

QStringList Alert::buttonTitles() const
{
    QStringList titles;
    for (const QPushButton *button : m_buttons)
        titles.append(button->text());
    return titles;
}

void Alert::reject()
{
    for (int i = 0; i < m_buttons.size(); ++i) {
        // Matched by the exact title "Cancel"; the first such button wins.
        if (m_buttons[i]->text() == QStringLiteral("Cancel")) {
            press(i);
            return;
        }
    }
    // With several buttons and none titled "Cancel", Escape leaves the alert open.
    if (m_buttons.size() == 1)
        press(0);
}

void Alert::closeEvent(QCloseEvent *event)
{
    QDialog::closeEvent(event);
    // A refused close would cancel a quit, which closes every window.
    if (!event->isAccepted()) {
        // Ends the alert with no button pressed, so m_pressed stays -1, and accepting the event
        // lets the window close.
        done(-1);
        event->accept();
    }
}

void Alert::press(int index)
{
    // Recorded before the signal, so a slot connected to buttonPressed already sees the index in
    // pressedButton().
    m_pressed = index;
    Q_EMIT buttonPressed(index);
    done(index);
}

} // namespace tallowick
