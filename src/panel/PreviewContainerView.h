#pragma once

#include "panel/PromptPanelSizeStore.h"

#include <QWidget>

class QHBoxLayout;
class QLabel;

namespace tallowick {

class NonFirstResponderTextView;

// The content of a preview beside a list: a header row (a label, then room for buttons) over
// the whole text of the row. Neither the view nor anything in it takes the keyboard focus, so
// a click into a preview leaves the keys with the list.
class PreviewContainerView : public QWidget {
    Q_OBJECT
public:
    explicit PreviewContainerView(const PromptPanelSizeStore::Metrics &ui, QWidget *parent = nullptr);

    // Buttons added here follow the label, after a flexible space.
    QHBoxLayout *headerRow() const { return m_headerRow; }

    // Outside text: shown as plain text only.
    void show(const QString &header, const QString &text);

private:
    QHBoxLayout *m_headerRow;
    QLabel *m_headerLabel;
    NonFirstResponderTextView *m_textView;
};

} // namespace tallowick
