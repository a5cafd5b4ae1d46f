#pragma once

#include "platform/QtPasteboard.h"
#include "platform/x11/X11SelectionReader.h"

#include <QObject>

#include <memory>

namespace tallowick {

// The desktop clipboard on X11: a selection reader on its own thread reads each new owner's
// item, and the main thread only takes finished items, so firstItem() never waits for an owner.
// The change count moves, and the change handler is called, when a new item is complete (or the
// clipboard lost its owner); an item the reader had to drop leaves both as they were. Writing and
// clearing go through QtPasteboard; the program's own writes are read back like any other owner's.
class X11Pasteboard : public QObject, public Pasteboard {
    Q_OBJECT
public:
    // Null when the X server cannot be watched (see X11SelectionReader::start). Needs a
    // QGuiApplication.
    static std::unique_ptr<X11Pasteboard> create(SelectionReadBudget budget = {});

    qint64 changeCount() const override;
    std::optional<PasteboardItem> firstItem() override;
    void writeItems(const QList<PasteboardItem> &items) override;
    void writeSelection(const PasteboardItem &item) override;
    void clear() override;
    bool reportsChanges() const override;
    void setChangeHandler(ChangeHandler handler) override;

private:
    X11Pasteboard() = default;
    void itemRead(std::optional<PasteboardItem> item);

    QtPasteboard m_writer;
    qint64 m_changeCount = 0;
    std::optional<PasteboardItem> m_item;
    ChangeHandler m_changeHandler;
    std::unique_ptr<X11SelectionReader> m_reader; // last: stopped before the rest goes
};

// The general pasteboard of this desktop: X11Pasteboard on the xcb platform, and QtPasteboard
// where Qt runs on another platform or the X server cannot be watched.
std::unique_ptr<Pasteboard> createDesktopPasteboard();

} // namespace tallowick
