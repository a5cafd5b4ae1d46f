#pragma once

#include <QPlainTextEdit>

namespace tallowick {

// The read-only text of a preview beside a list. Its text can be selected with the mouse, but
// it never takes the keyboard focus, so a click into it leaves the keys with the list.
// It shows plain text only.
class NonFirstResponderTextView : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit NonFirstResponderTextView(QWidget *parent = nullptr);
};

} // namespace tallowick
