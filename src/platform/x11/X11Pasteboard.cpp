#include "platform/x11/X11Pasteboard.h"

#include <QGuiApplication>
#include <QThreadPool>

#include <utility>

namespace tallowick {

std::unique_ptr<X11Pasteboard> X11Pasteboard::create(SelectionReadBudget budget)
{
    std::unique_ptr<X11Pasteboard> pasteboard(new X11Pasteboard);
    // The reader's thread hands each item to the main thread. The reader stops before the
    // pasteboard goes, and an item still queued then is dropped with it.
    X11Pasteboard *target = pasteboard.get();
    pasteboard->m_reader = X11SelectionReader::start(
        [target](std::optional<PasteboardItem> item) {
            QMetaObject::invokeMethod(
                target, [target, item = std::move(item)]() mutable { target->itemRead(std::move(item)); },
                Qt::QueuedConnection);
        },
        budget);
    if (!pasteboard->m_reader)
        return nullptr;
    return pasteboard;
}

qint64 X11Pasteboard::changeCount() const
{
    return m_changeCount;
}

std::optional<PasteboardItem> X11Pasteboard::firstItem()
{
    return m_item;
}

void X11Pasteboard::writeItems(const QList<PasteboardItem> &items)
{
    m_writer.writeItems(items);
}

void X11Pasteboard::writeSelection(const PasteboardItem &item)
{
    m_writer.writeSelection(item);
}

void X11Pasteboard::clear()
{
    m_writer.clear();
}

bool X11Pasteboard::reportsChanges() const
{
    return true;
}

void X11Pasteboard::setChangeHandler(ChangeHandler handler)
{
    m_changeHandler = std::move(handler);
}

void X11Pasteboard::itemRead(std::optional<PasteboardItem> item)
{
    // Giving back the memory of a large copy takes milliseconds; a worker thread does it.
    QThreadPool::globalInstance()->start([old = std::exchange(m_item, std::move(item))] {});
    ++m_changeCount;
    if (m_changeHandler)
        m_changeHandler();
}

std::unique_ptr<Pasteboard> createDesktopPasteboard()
{
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        if (auto pasteboard = X11Pasteboard::create())
            return pasteboard;
    }
    return std::make_unique<QtPasteboard>();
}

} // namespace tallowick
