// velunar-tunec: compiles a text score (tools/tunewriter/README.md) to tune bytes.
// Usage: velunar-tunec [--force|-y] score.txt out.tune
#include <cstdio>
#include <string>
#include <vector>

#include "platform/process.h"
#include "tools/common/interrupt.h"
#include "tools/common/output.h"
#include "tools/tunewriter/score.h"

int main(int argc, char** argv)
{
    InitProcess();
    CatchInterrupts();
    ReplaceOutputs(TakeForceOption(&argc, argv));
    if (argc != 3) {
        std::fprintf(stderr, "usage: velunar-tunec [--force|-y] score.txt out.tune\n"
                             "  --force, -y  replace an existing out.tune\n");
        return 2;
    }
    std::string error;
    if (!CheckOutput(argv[2], {argv[1]}, &error)) {
        std::fprintf(stderr, "velunar-tunec: cannot write %s\n", error.c_str());
        return 1;
    }
    TuneSource source;
    if (!CompileScoreFile(argv[1], &source, &error)) {
        std::fprintf(stderr, "velunar-tunec: %s\n", error.c_str());
        return 1;
    }
    std::vector<uint8_t> bytes;
    if (!WriteTune(source, &bytes, &error)) {
        std::fprintf(stderr, "velunar-tunec: %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    if (!WriteWholeOutput(argv[2], bytes.data(), bytes.size(), &error)) {
        std::fprintf(stderr, "velunar-tunec: cannot write %s\n", error.c_str());
        return 1;
    }
    if (int signal = InterruptSignal()) {
        std::fprintf(stderr, "velunar-tunec: interrupted; '%s' was not written\n", argv[2]);
        EndForSignal(signal);
    }
    if (!CommitOutputs(&error)) {
        std::fprintf(stderr, "velunar-tunec: cannot write %s\n", error.c_str());
        return 1;
    }
    size_t notes = 0;
    for (const TuneChannel& c : source.Channels) notes += c.Notes.size();
    std::printf("%s: %zu bytes, %zu notes, last tick %d\n", argv[2], bytes.size(), notes,
                (int)(bytes[4] | bytes[5] << 8 | bytes[6] << 16 | bytes[7] << 24));
    return 0;
}
