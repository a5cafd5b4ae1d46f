#pragma once

#include "platform/Pasteboard.h"

#include <QStringList>

namespace tallowick::test {

// A pasteboard in memory, for tests: every write or clear moves the change count. It reports
// its changes only when made to.
class MemoryPasteboard : public Pasteboard {
public:
    explicit MemoryPasteboard(bool reportsChanges = false) : m_reportsChanges(reportsChanges) {}

    qint64 changeCount() const override;
    std::optional<PasteboardItem> firstItem() override;
    void writeItems(const QList<PasteboardItem> &items) override;
    // Recorded, and the change count stays: it counts the clipboard only.
    void writeSelection(const PasteboardItem &item) override { m_selection = item; }
    void clear() override;
    bool reportsChanges() const override;
    void setChangeHandler(ChangeHandler handler) override;

    const QList<PasteboardItem> &items() const;
    const std::optional<PasteboardItem> &selection() const { return m_selection; }
    // The types of the first item, sorted; empty when there is none.
    QStringList firstItemTypes() const;
    // How often the items were read, so that a test can see that an unchanged pasteboard is not.
    int itemReads() const;

private:
    void changed();

    bool m_reportsChanges;
    ChangeHandler m_changeHandler;
    QList<PasteboardItem> m_items;
    qint64 m_changeCount = 0;
    int m_itemReads = 0;
    std::optional<PasteboardItem> m_selection;
};

} // namespace tallowick::test
