/*
 * Keeps a column of rows, each a minus button and a chip, in three parallel lists indexed by the
 * row's position. Rows are added at the bottom and removed at any position. The click handlers
 * look up their button's present index at click time rather than keeping one, so positions stay
 * right after removals. The clips behind the chips, their titles and when they are enabled all
 * come from the owner.
 */
#include "panel/ChipListView.h"

#include "panel/ChipButton.h"
#include "panel/KeyLabels.h"
#include "panel/PanelFonts.h"
#include "panel/SymbolImages.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace tallowick {

namespace {
constexpr int kRowSpacing = 4;
constexpr int kButtonSpacing = 6;

} // namespace

ChipListView::ChipListView(QWidget *parent)
    : QWidget(parent)
    , m_column(new QVBoxLayout(this))
{
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(kRowSpacing);
    m_column->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // A fixed vertical policy makes the height the sum of the rows, so the panel grows and shrinks
    // with the count.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    rebuild(0);
}

void ChipListView::rebuild(int count)
{
    // Every row goes, then count fresh ones are made; earlier titles are not kept.
    for (QWidget *row : std::as_const(m_chipRows))
        dropRow(row);
    m_chipRows.clear();
    m_chips.clear();
    m_minusButtons.clear();
    for (int position = 0; position < count; ++position)
        appendRow();
}

void ChipListView::addChip()
{
    appendRow();
    // Refreshes the minus buttons as if enabled and not busy.
    updateEnabledState(true, false);
}

void ChipListView::removeChip(int position)
{
    if (position < 0 || position >= count())
        return;
    // All three lists drop the same position so they stay aligned.
    dropRow(m_chipRows.takeAt(position));
    m_chips.removeAt(position);
    m_minusButtons.removeAt(position);
    updateEnabledState(true, false);
}

void ChipListView::setTitles(const QStringList &titles)
{
    // Titles past the last row are ignored, and rows past the last title keep theirs.
    for (qsizetype position = 0; position < std::min(titles.size(), m_chips.size()); ++position)
        m_chips.at(position)->setTitle(titles.at(position));
}

void ChipListView::setChipsEnabled(bool enabled)
{
    for (ChipButton *chip : std::as_const(m_chips))
        chip->setEnabled(enabled);
}

void ChipListView::updateEnabledState(bool enabled, bool busy)
{
    const bool removable = enabled && !busy && !m_chips.isEmpty();
    for (NonDraggingButton *minus : std::as_const(m_minusButtons))
        minus->setEnabled(removable);
}

void ChipListView::setChipFontSize(double pixelSize)
{
    m_chipFontSize = pixelSize;
    for (ChipButton *chip : std::as_const(m_chips))
        chip->setFont(semiboldPixelFont(chip->font(), pixelSize));
}

ChipButton *ChipListView::chipButton(int position) const
{
    // value() gives nullptr for a position outside the rows.
    return m_chips.value(position);
}

NonDraggingButton *ChipListView::minusButton(int position) const
{
    return m_minusButtons.value(position);
}

void ChipListView::dropRow(QWidget *row)
{
    // Later: the click that removes a row comes from a button inside it.
    m_column->removeWidget(row);
    // Hidden at once so the row vanishes before its deferred deletion.
    row->hide();
    row->deleteLater();
}

void ChipListView::appendRow()
{
    auto *row = new QWidget(this);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kButtonSpacing);

    auto *minus = new NonDraggingButton(symbolImage(QStringLiteral("minus.circle")), QString(), row);
    minus->setFlat(true);
    minus->setAccessibleName(QStringLiteral("Remove context"));
    minus->setToolTip(inAppKeyLabel(QStringLiteral("Remove context (⌘D)")));
    connect(minus, &QAbstractButton::clicked, this, [this, minus] {
        // The position is looked up at click time, so it is -1 if the button is no longer listed.
        if (onRemove)
            onRemove(int(m_minusButtons.indexOf(minus)));
    });

    auto *chip = new ChipButton(QStringLiteral("Latest clipboard"), row);
    chip->setIcon(symbolImage(QStringLiteral("chevron.down")));
    // New chips take the last size set, so rows added later match the rest.
    chip->setFont(semiboldPixelFont(chip->font(), m_chipFontSize));
    chip->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    connect(chip, &QAbstractButton::clicked, this, [this, chip] {
        if (onPick)
            onPick(int(m_chips.indexOf(chip)));
    });

    layout->addWidget(minus, 0, Qt::AlignVCenter);
    // Stretch 1 gives the chip the rest of the row while the minus button keeps its own width.
    layout->addWidget(chip, 1, Qt::AlignVCenter);
    m_column->addWidget(row);
    // A layout shows a new row only on the next turn; until then it would not count in the size
    // the panel fits its height to, and the row would overlap the input above it.
    row->show();
    m_chipRows.append(row);
    m_chips.append(chip);
    m_minusButtons.append(minus);
}

} // namespace tallowick
