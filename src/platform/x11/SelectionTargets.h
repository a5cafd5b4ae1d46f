#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace tallowick {

// One target of the X clipboard to convert, and the MIME type its data is kept under.
struct SelectionTarget {
    QByteArray target;
    QString mimeType;

    friend bool operator==(const SelectionTarget &, const SelectionTarget &) = default;
};

// The targets worth converting among those an owner offers: one per MIME type, in the order the
// owner first names each, with the best-defined target for it (UTF8_STRING before STRING and
// TEXT for text/plain, text/uri-list before text/x-moz-url). Meta-targets and targets that only
// name a server resource (PIXMAP, BITMAP) are left out.
QList<SelectionTarget> wantedTargets(const QList<QByteArray> &offered);

// The bytes of the MIME type from the data of the target it was converted from: text/plain as
// UTF-8 (Latin-1 for STRING and TEXT), text/html and URI lists sent as UTF-16 as UTF-8, the
// terminating NUL that some owners send dropped from texts; any other type unchanged.
QByteArray mimeDataOf(const SelectionTarget &target, const QByteArray &data);

} // namespace tallowick
