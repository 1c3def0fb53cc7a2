// velunar-scramble: turns a plain effect source into the stored form the intro
// unscrambles at start-up.
//   velunar-scramble IN.fx OUT.bin MAX_BYTES     (MAX_BYTES 0: no limit)
#include <cstdio>
#include <string>
#include <vector>

#include "intro/scramble.h"
#include "platform/process.h"
#include "tools/common/files.h"
#include "tools/common/numbers.h"

int main(int argc, char** argv)
{
    InitProcess();
    uint64_t limit = 0;
    if (argc != 4 || !ParseWhole(argv[3], UINT32_MAX, &limit)) {
        if (argc == 4) std::fprintf(stderr, "velunar-scramble: MAX_BYTES must be a whole number (got '%s')\n", argv[3]);
        std::fprintf(stderr, "usage: velunar-scramble IN.fx OUT.bin MAX_BYTES\n");
        return 2;
    }
    std::vector<uint8_t> bytes;
    std::string error;
    if (!ReadWholeFile(argv[1], &bytes, &error)) {
        std::fprintf(stderr, "velunar-scramble: cannot read %s\n", error.c_str());
        return 1;
    }
    std::string plain(bytes.begin(), bytes.end());
    std::string stored = ScrambleSource(plain, ScrambleChaffEvery);
    if (stored.empty() && !plain.empty()) {
        std::fprintf(stderr, "velunar-scramble: %s has a character that cannot be stored (ASCII 1..127 only)\n",
                     argv[1]);
        return 1;
    }
    if (limit > 0 && stored.size() > limit) {
        std::fprintf(stderr, "velunar-scramble: %s stores as %zu bytes; the intro reads at most %llu\n", argv[1],
                     stored.size(), (unsigned long long)limit);
        return 1;
    }
    if (UnscrambleSource(stored) != plain) {
        std::fprintf(stderr, "velunar-scramble: round trip failed for %s\n", argv[1]);
        return 1;
    }
    if (!WriteWholeFile(argv[2], stored.data(), stored.size(), &error)) {
        std::fprintf(stderr, "velunar-scramble: cannot write %s\n", error.c_str());
        return 1;
    }
    return 0;
}
