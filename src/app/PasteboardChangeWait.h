#pragma once

#include "platform/Pasteboard.h"

#include <QObject>

#include <functional>

namespace tallowick {

// Runs completion once on a later turn of the event loop: as soon as the pasteboard's change
// count is above changeCount, polled every 8 ms, or at the first poll past ms milliseconds.
// Nothing runs once context is gone; the pasteboard must outlive context.
void runAfterPasteboardChange(const Pasteboard &pasteboard, qint64 changeCount, int ms, QObject *context,
                              std::function<void()> completion);

} // namespace tallowick
