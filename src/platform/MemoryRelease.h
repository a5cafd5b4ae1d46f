#pragma once

namespace tallowick {

// Gives the memory that the heap holds free back to the system. The C library keeps what a large
// job freed (in the arena of the worker thread that ran it) and returns only the top of a heap
// by itself, so a few live blocks above the freed ones keep hundreds of MB resident. Call it on
// the worker where a large job ends, after the job's own memory is freed: it walks every arena,
// which takes milliseconds after a large job. Does nothing under AddressSanitizer, whose
// allocator keeps freed memory in quarantine by design.
void releaseFreedMemory();

} // namespace tallowick
