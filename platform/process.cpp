#include "platform/process.h"

#include <malloc.h>

void InitProcess()
{
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
}

void ReleaseFreeMemory() { malloc_trim(0); }
