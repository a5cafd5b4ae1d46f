#pragma once

#include <QList>
#include <QStringList>
#include <QWidget>

#include <functional>

class QVBoxLayout;

namespace tallowick {

class ChipButton;
class NonDraggingButton;

// The chip rows under the prompt input, top to bottom: a minus button, then the chip naming its
// clip. The view knows rows only; which clip each chip shows is the owner's.
class ChipListView : public QWidget {
    Q_OBJECT
public:
    explicit ChipListView(QWidget *parent = nullptr);

    // Both report the row's present position, also after rows above it were removed.
    std::function<void(int position)> onPick;
    std::function<void(int position)> onRemove;

    // count rows titled "Latest clipboard".
    void rebuild(int count);
    void addChip();
    // Nothing when position is not a row.
    void removeChip(int position);
    // One title per row, from the top; extra titles are ignored.
    void setTitles(const QStringList &titles);
    void setChipsEnabled(bool enabled);
    // The minus buttons are enabled exactly when enabled, not busy and at least one chip exists.
    void updateEnabledState(bool enabled, bool busy);
    void setChipFontSize(double pixelSize);

    int count() const { return int(m_chips.size()); }
    ChipButton *chipButton(int position) const;
    NonDraggingButton *minusButton(int position) const;

private:
    void appendRow();
    void dropRow(QWidget *row);

    QVBoxLayout *m_column;
    QList<QWidget *> m_chipRows;
    QList<ChipButton *> m_chips;
    QList<NonDraggingButton *> m_minusButtons;
    double m_chipFontSize = 12;
};

} // namespace tallowick
