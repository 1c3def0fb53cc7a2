// velunar-scramble: turns a plain effect source into the stored form the intro
// unscrambles at start-up.
//   velunar-scramble IN.fx OUT.bin EFFECT
// EFFECT (1 or 2) names the source, whose stored form must fit the intro's read limit.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "intro/scramble.h"
#include "platform/process.h"

int main(int argc, char** argv)
{
    InitProcess();
    if (argc != 4) {
        std::fprintf(stderr, "usage: velunar-scramble IN.fx OUT.bin EFFECT (1 or 2)\n");
        return 2;
    }
    const std::string effect = argv[3];
    if (effect != "1" && effect != "2") {
        std::fprintf(stderr, "velunar-scramble: EFFECT must be 1 or 2, not '%s'\n", argv[3]);
        return 2;
    }
    const long limit = EffectSourceLimit[effect == "1" ? 1 : 2];
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "velunar-scramble: cannot read %s\n", argv[1]);
        return 1;
    }
    std::string plain((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string stored = ScrambleSource(plain, ScrambleChaffEvery);
    if (stored.empty() && !plain.empty()) {
        std::fprintf(stderr, "velunar-scramble: %s has a character that cannot be stored (ASCII 1..127 only)\n",
                     argv[1]);
        return 1;
    }
    if (long(stored.size()) > limit) {
        std::fprintf(stderr, "velunar-scramble: %s stores as %zu bytes; the intro reads at most %ld\n", argv[1],
                     stored.size(), limit);
        return 1;
    }
    if (UnscrambleSource(stored) != plain) {
        std::fprintf(stderr, "velunar-scramble: round trip failed for %s\n", argv[1]);
        return 1;
    }
    std::ofstream out(argv[2], std::ios::binary);
    out.write(stored.data(), std::streamsize(stored.size()));
    if (!out) {
        std::fprintf(stderr, "velunar-scramble: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
