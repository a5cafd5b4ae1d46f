#include "platform/MemoryRelease.h"

#include <malloc.h>

namespace tallowick {

void keepLargeBlocksMapped()
{
#if !defined(__SANITIZE_ADDRESS__)
    // The C library's own starting bound; setting it explicitly also keeps it from moving.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
}

void releaseFreedMemory()
{
#if !defined(__SANITIZE_ADDRESS__)
    malloc_trim(0);
#endif
}

} // namespace tallowick
