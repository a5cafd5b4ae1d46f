#pragma once

namespace tallowick {

// Makes every heap block of 128 KB or more a mapping of its own, given back to the system as soon
// as it is freed, on whatever thread. The C library otherwise raises that bound (up to 32 MB)
// each time it frees such a block, and later buffers of a large job then stay in the heap as
// holes below live blocks. Call once at start, before any large work.
void keepLargeBlocksMapped();

// Gives the memory that the heap holds free back to the system. The C library keeps what a large
// job freed (in the arena of the worker thread that ran it) and returns only the top of a heap
// by itself, so a few live blocks above the freed ones keep hundreds of MB resident. Call it on
// the worker where a large job ends, after the job's own memory is freed: it walks every arena,
// which takes milliseconds after a large job.
void releaseFreedMemory();

// Both do nothing under AddressSanitizer, whose allocator keeps freed memory in quarantine by design.

} // namespace tallowick
