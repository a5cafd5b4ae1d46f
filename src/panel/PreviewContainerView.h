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

    // Outside text: shown as plain text only. The whole text is offered, but the view holds only
    // what has been scrolled to: a start of it, and a further piece whenever the view nears the
    // end of what it holds, so that a text of many megabytes shows as fast as a short one.
    void show(const QString &header, const QString &text);

    NonFirstResponderTextView *textView() const { return m_textView; }

    // The height that shows the header row and that many lines of text.
    int heightForLines(int lines) const;

private:
    int textHeightForLines(int lines) const;
    void loadMoreWhenNearTheEnd();

    QHBoxLayout *m_headerRow;
    QLabel *m_headerLabel;
    NonFirstResponderTextView *m_textView;
    QString m_text;
    qsizetype m_loaded = 0;
};

} // namespace tallowick
