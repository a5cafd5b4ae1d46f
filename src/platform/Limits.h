#pragma once

#include <QtGlobal>

namespace tallowick {

// How long a request may go without a byte moving before it fails.
inline constexpr int requestIdleTimeoutMs = 60000;

// The most bytes of outside content read whole into memory: a copied image file, a context file,
// a downloaded page.
inline constexpr qint64 maxOutsideContentBytes = 10 * 1024 * 1024;

} // namespace tallowick
