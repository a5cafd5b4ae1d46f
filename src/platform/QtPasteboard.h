#pragma once

#include "platform/Pasteboard.h"

#include <QObject>

namespace tallowick {

// The desktop clipboard (the CLIPBOARD selection) through QClipboard. The change count counts
// QClipboard::dataChanged. The clipboard is read once per change and the bytes are copied out at
// once: every read of a hung owner's data blocks for seconds, so this backend serves for writing,
// and for reading only where nothing better is at hand. Changes are reported as Qt sees them.
class QtPasteboard : public QObject, public Pasteboard {
    Q_OBJECT
public:
    // Needs a QGuiApplication.
    explicit QtPasteboard(QObject *parent = nullptr);

    qint64 changeCount() const override;
    std::optional<PasteboardItem> firstItem() override;
    void writeItems(const QList<PasteboardItem> &items) override;
    void writeSelection(const PasteboardItem &item) override;
    void clear() override;
    bool reportsChanges() const override;
    void setChangeHandler(ChangeHandler handler) override;

private:
    qint64 m_changeCount = 0;
    qint64 m_readAtCount = -1;
    std::optional<PasteboardItem> m_lastRead;
    ChangeHandler m_changeHandler;
};

} // namespace tallowick
