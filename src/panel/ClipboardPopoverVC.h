#pragma once

#include "panel/ClipboardPopoverRows.h"
#include "panel/PopoverListVC.h"

#include <QHash>
#include <QIcon>

#include <functional>

class QLineEdit;

namespace tallowick {

// The quick-paste list: a search field over the newest clips, numbered and shown with an icon by
// kind. It reports the picked clip; the owner pastes it and closes the popover.
class ClipboardPopoverVC : public PopoverListVC {
    Q_OBJECT
public:
    explicit ClipboardPopoverVC(QWidget *parent = nullptr);

    // The clips to offer, newest first. Resets the filter to the search field's text and selects
    // the first row.
    void setItems(const QList<ClipItem> &items);
    void setMaxRows(int maxRows);
    // Where the pictures of image clips decoded elsewhere are found; a clip it has no picture for
    // is decoded on a worker thread. Set before setItems.
    void setKnownThumbnails(std::function<QIcon(const ClipItem &)> knownThumbnail);

    QLineEdit *search() const { return m_search; }
    const ClipboardPopoverRows &rows() const { return m_rows; }

    // The picked clip's index in the list given to setItems, and the clip as it was then. At most
    // once per opening: every pick closes the list.
    std::function<void(int originalIndex, const ClipItem &clip)> onPick;
    std::function<void()> onClose;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void opening() override;
    void commit(int visibleRow) override;
    void dismiss() override;

private:
    void applyFilter();
    void reloadRows();
    QIcon rowIcon(const ClipboardPopoverRows::Row &row);
    void requestThumbnail(const ClipboardPopoverRows::Row &row);
    void thumbnailDecoded(int originalIndex, const QImage &image);

    QLineEdit *m_search;
    ClipboardPopoverRows m_rows;
    std::function<QIcon(const ClipItem &)> m_knownThumbnail;
    QHash<int, QIcon> m_icons; // by original index; decoded pictures arrive later
};

} // namespace tallowick
