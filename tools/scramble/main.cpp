// velunar-scramble: turns a plain effect source into the stored form the intro
// unscrambles at start-up.
//   velunar-scramble [--force|-y] IN.fx OUT.bin EFFECT
// EFFECT (1 or 2) names the source, whose stored form must fit the intro's read limit.
#include <cstdio>
#include <string>
#include <vector>

#include "intro/scramble.h"
#include "platform/process.h"
#include "tools/common/files.h"
#include "tools/common/interrupt.h"
#include "tools/common/output.h"

int main(int argc, char** argv)
{
    InitProcess();
    CatchInterrupts();
    ReplaceOutputs(TakeForceOption(&argc, argv));
    if (argc != 4) {
        std::fprintf(stderr, "usage: velunar-scramble [--force|-y] IN.fx OUT.bin EFFECT (1 or 2)\n"
                             "  --force, -y  replace an existing OUT.bin\n");
        return 2;
    }
    const std::string effect = argv[3];
    if (effect != "1" && effect != "2") {
        std::fprintf(stderr, "velunar-scramble: EFFECT must be 1 or 2, not '%s'\n", argv[3]);
        return 2;
    }
    const size_t limit = size_t(EffectSourceLimit[effect == "1" ? 1 : 2]);
    std::vector<uint8_t> bytes;
    std::string error;
    if (!CheckOutput(argv[2], {argv[1]}, &error)) {
        std::fprintf(stderr, "velunar-scramble: cannot write %s\n", error.c_str());
        return 1;
    }
    if (!ReadWholeFile(argv[1], TextFileLimit, &bytes, &error)) {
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
    if (stored.size() > limit) {
        std::fprintf(stderr, "velunar-scramble: %s stores as %zu bytes; the intro reads at most %zu\n", argv[1],
                     stored.size(), limit);
        return 1;
    }
    if (UnscrambleSource(stored) != plain) {
        std::fprintf(stderr, "velunar-scramble: round trip failed for %s\n", argv[1]);
        return 1;
    }
    if (int signal = InterruptSignal()) {
        std::fprintf(stderr, "velunar-scramble: interrupted; '%s' was not written\n", argv[2]);
        EndForSignal(signal);
    }
    if (!WriteWholeOutput(argv[2], stored.data(), stored.size(), &error) || !CommitOutputs(&error)) {
        std::fprintf(stderr, "velunar-scramble: cannot write %s\n", error.c_str());
        return 1;
    }
    return 0;
}
