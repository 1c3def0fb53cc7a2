// One libFuzzer target: FUZZ_ENTRY (and FUZZ_SETUP, when the entry needs one) come
// from tests/fuzz/CMakeLists.txt.
#include "tests/fuzz/fuzz_entries.h"

#ifdef FUZZ_SETUP
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FUZZ_SETUP();
    return 0;
}
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return FUZZ_ENTRY(data, size); }
