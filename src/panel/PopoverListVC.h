#pragma once

#include "panel/PromptPanelSizeStore.h"

#include <QWidget>

namespace tallowick {

class PopoverTableView;

// What the panel's list popovers share: the one-column table, the keys (Up and Down move the
// current row, Return or Enter commits it, Escape dismisses), the row under the mouse, at most
// one pick per opening, and mouse picks counting only from the turn after the list appeared.
// Each list says what its current row is and what committing and dismissing do.
class PopoverListVC : public QWidget {
    Q_OBJECT
public:
    PopoverTableView *table() const { return m_table; }

    void moveSelection(int delta);
    void commitSelection();

protected:
    // A list sized by the panel's metrics that fills this widget.
    PopoverListVC(const PromptPanelSizeStore::Metrics &ui, QWidget *parent);
    // A list that the subclass places itself.
    PopoverListVC(int rowHeight, int fontPixelSize, QWidget *parent);

    // The row that keys move from and Return commits: the selected one, else the first.
    virtual int currentRow() const;
    virtual void setCurrentRow(int row);
    // After a key or the mouse made row current.
    virtual void currentRowChanged(int /*row*/) {}
    virtual void commit(int row) = 0;
    virtual void dismiss() = 0;
    // Keys of the list's own, tried before the shared ones; true when taken.
    virtual bool routeOwnKey(QKeyEvent * /*event*/) { return false; }
    // While showing, and one turn later, when mouse picks start to count.
    virtual void opening() {}
    virtual void opened() {}

    // Mouse movement over a row makes it current.
    void followHover();
    bool clicksCount() const { return m_clicksCount; }
    // True the first time per opening that a row of the list is picked.
    bool takePick(int row);
    void selectAndReveal(int row);
    // Height for the rows the table holds, within maxSize (whose width the list takes).
    void fitToRows(const PromptPanelSizeStore::Metrics &ui, const QSizeF &maxSize);
    bool routeKey(QKeyEvent *event);

    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void hovered(int row);

    PopoverTableView *m_table;
    bool m_clicksCount = false;
    bool m_picked = false;
};

} // namespace tallowick
