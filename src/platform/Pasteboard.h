#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace tallowick {

struct PasteboardRepresentation {
    QString type; // a type identifier ("public.html", or a MIME type of its own)
    QByteArray data;

    friend bool operator==(const PasteboardRepresentation &, const PasteboardRepresentation &) = default;
};

// One item on the pasteboard: every representation it offers, in the order its owner offers them.
struct PasteboardItem {
    QList<PasteboardRepresentation> representations;

    // The data of the first representation of that type.
    std::optional<QByteArray> data(const QString &type) const;

    friend bool operator==(const PasteboardItem &, const PasteboardItem &) = default;
};

// The general pasteboard (the desktop clipboard). Used on the main thread only.
class Pasteboard {
public:
    virtual ~Pasteboard() = default;

    // Moves with every change of the contents, by this program or another; reading it costs
    // nothing more than reading an integer.
    virtual qint64 changeCount() const = 0;
    // The first item with the bytes of each representation, or nothing when the pasteboard is
    // empty. Representations whose data cannot be had are left out.
    virtual std::optional<PasteboardItem> firstItem() = 0;
    // Replaces the contents with these items; every representation is offered.
    virtual void writeItems(const QList<PasteboardItem> &items) = 0;
    // Makes the item the primary selection as well (X11's PRIMARY, the text last selected), which
    // some terminals paste with Shift+Insert. The clipboard is left as it is.
    virtual void writeSelection(const PasteboardItem &item) = 0;
    virtual void clear() = 0;

    using ChangeHandler = std::function<void()>;
    // Whether the pasteboard calls a change handler when its change count moves; one that does
    // not must be polled.
    virtual bool reportsChanges() const { return false; }
    // Called on the main thread each time the change count has moved, once firstItem() gives the
    // new contents. An empty handler ends the calls.
    virtual void setChangeHandler(ChangeHandler handler) { (void)handler; }
};

} // namespace tallowick
