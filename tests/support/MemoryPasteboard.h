#pragma once

#include "platform/Pasteboard.h"

namespace tallowick::test {

// A pasteboard in memory, for tests: every write or clear moves the change count.
class MemoryPasteboard : public Pasteboard {
public:
    qint64 changeCount() const override;
    std::optional<PasteboardItem> firstItem() override;
    void writeItems(const QList<PasteboardItem> &items) override;
    void clear() override;

    const QList<PasteboardItem> &items() const;
    // How often the items were read, so that a test can see that an unchanged pasteboard is not.
    int itemReads() const;

private:
    QList<PasteboardItem> m_items;
    qint64 m_changeCount = 0;
    int m_itemReads = 0;
};

} // namespace tallowick::test
