/*
 * Draws a push button whose label is its stored title, cut with an ellipsis at the right to the
 * room left over, with the icon pinned to the right end of the label area. The button's own text
 * only feeds the style's size hint. paintEvent draws the bevel alone, then paints the icon and the
 * cut title itself. textRect serves both eliding and painting, so the title is cut to the exact
 * rect it is drawn into.
 */
#include "panel/ChipButton.h"

#include <QStyleOptionButton>
#include <QStylePainter>

#include <algorithm>

namespace tallowick {

ChipButton::ChipButton(const QString &title, QWidget *parent)
    : NonDraggingButton(parent)
{
    setTitle(title);
}

void ChipButton::setTitle(const QString &title)
{
    m_title = title;
    // The text only sizes the button; the paint shows the title itself. Doubling "&" keeps a
    // clip's text from becoming a keyboard mnemonic.
    setText(QString(title).replace(u'&', QStringLiteral("&&")));
}

QString ChipButton::displayedTitle() const
{
    // textRect leaves out the icon, so at narrow widths the tail becomes an ellipsis before it
    // reaches the image.
    return fontMetrics().elidedText(m_title, Qt::ElideRight, textRect().width());
}

QSize ChipButton::minimumSizeHint() const
{
    // Everything but the title, and room for the ellipsis.
    QSize size = sizeHint();
    const int titleWidth = fontMetrics().horizontalAdvance(m_title);
    // Drops the whole title from the hint but keeps one ellipsis, never narrower than the height;
    // e.g. hint 140 wide and 24 high with a 100-wide title gives 40 plus the ellipsis width.
    size.setWidth(std::max(size.height(), size.width() - titleWidth + fontMetrics().horizontalAdvance(QChar(0x2026))));
    return size;
}

QRect ChipButton::textRect() const
{
    QStyleOptionButton option;
    initStyleOption(&option);
    QRect rect = labelArea(option);
    if (!icon().isNull())
        rect.setRight(rect.right() - iconSize().width() - imageSpacing);
    return rect;
}

QRect ChipButton::labelArea(const QStyleOptionButton &option) const
{
    return style()->subElementRect(QStyle::SE_PushButtonContents, &option, this)
        & rect().adjusted(labelInset, 0, -labelInset, 0);
}

void ChipButton::paintEvent(QPaintEvent *)
{
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    // Text and icon are cleared so the style draws only the bevel underneath.
    option.text.clear();
    option.icon = QIcon();
    painter.drawControl(QStyle::CE_PushButtonBevel, option);

    const QRect text = textRect();
    if (!icon().isNull()) {
        const QRect contents = labelArea(option);
        QRect image(QPoint(), iconSize());
        image.moveCenter(QPoint(contents.right() - iconSize().width() / 2, contents.center().y()));
        icon().paint(&painter, image, Qt::AlignCenter, isEnabled() ? QIcon::Normal : QIcon::Disabled);
    }
    style()->drawItemText(&painter, text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, palette(),
                          isEnabled(), displayedTitle(), QPalette::ButtonText);
}

} // namespace tallowick
