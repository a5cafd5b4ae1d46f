#pragma once

#include <QListWidget>

#include <functional>

namespace tallowick {

// The one-column list of the panel's popovers: fixed row height, one line per row cut by the
// view's elide mode, no frame. Keys go first to keyRouter (the owning list's handler; true when
// it took the key), mouse movement over a row to onHover. cursorRow, when set, is drawn as a
// faint band that stays visible on selected rows.
class PopoverTableView : public QListWidget {
    Q_OBJECT
public:
    PopoverTableView(int rowHeight, int fontPixelSize, QWidget *parent = nullptr);

    // The row of the one selected item, or -1.
    int selectedRow() const;
    // Selects that row alone (and makes it current) without any other selection change.
    void selectRowAlone(int row);
    void setCursorRow(int row);
    int cursorRow() const { return m_cursorRow; }
    int rowHeight() const { return m_rowHeight; }

    std::function<bool(QKeyEvent *)> keyRouter;
    std::function<void(int row)> onHover;

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    int m_rowHeight;
    int m_cursorRow = -1;
};

} // namespace tallowick
