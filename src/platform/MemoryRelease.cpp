#include "platform/MemoryRelease.h"

#include <malloc.h>

namespace tallowick {

void releaseFreedMemory()
{
#if !defined(__SANITIZE_ADDRESS__)
    malloc_trim(0);
#endif
}

} // namespace tallowick
