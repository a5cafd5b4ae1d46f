#pragma once

#include <QtGlobal>

namespace tallowick {

// How long a request may go without a byte moving before it fails.
inline constexpr int requestIdleTimeoutMs = 60000;

// The longest a whole request may take, answer included. The idle time-out alone never ends an
// answer that drips a byte at a time.
inline constexpr int requestTimeLimitMs = 180000;

// The largest answer body read into memory. A chat answer of a long model turn is well under
// 1 MB of JSON, an answer with inline images a few MB; past 16 MB it is a runaway stream.
inline constexpr qint64 maxAnswerBodyBytes = 16 * 1024 * 1024;

// The largest body of an answer with a status outside 2xx. Only an excerpt of it is ever shown;
// error envelopes take a few KB and a proxy's error page rarely more than 100 KB.
inline constexpr qint64 maxErrorBodyBytes = 1024 * 1024;

// The most of an answer that waits in the network layer for the main thread to take it. While it
// is full, no more is read from the connection, so a busy main thread never lets a body pile up.
inline constexpr qint64 networkReadBufferBytes = 256 * 1024;

// The most bytes of outside content read whole into memory: a copied image file, a context file,
// a downloaded page.
inline constexpr qint64 maxOutsideContentBytes = 10 * 1024 * 1024;

} // namespace tallowick
