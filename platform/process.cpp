#include "platform/process.h"

// The allocator's tuning is glibc's; other C libraries (the browser's) keep their own.
#ifdef __GLIBC__
#include <malloc.h>

void InitProcess()
{
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
}

void ReleaseFreeMemory() { malloc_trim(0); }
#else
void InitProcess() {}

void ReleaseFreeMemory() {}
#endif
