// velunar-tunec: compiles a text score (tools/tunewriter/README.md) to tune bytes.
// Usage: velunar-tunec [--force|-y] score.txt out.tune
#include <cstdio>
#include <string>
#include <vector>

#include "platform/process.h"
#include "tools/common/interrupt.h"
#include "tools/common/output.h"
#include "tools/common/tool_command.h"
#include "tools/tunewriter/score.h"

int main(int argc, char** argv)
{
    InitProcess();
    CatchInterrupts();
    CLI::App app("Compiles a text score (tools/tunewriter/README.md) to the tune bytes the intro plays.",
                 "velunar-tunec");
    std::string score, tune;
    bool force = false;
    app.add_option("score", score, "the score, a text file")->required();
    app.add_option("out", tune, "the tune to write (.tune)")->required();
    AddForceOption(&app, &force);
    // A non-negative result from ReadToolCommand ends the run at once with that exit code; only a
    // negative result goes on to compile.
    if (int code = ReadToolCommand(&app, argc, argv); code >= 0) return code;
    ReplaceOutputs(force);

    std::string error;
    // The output is checked against the score path before anything is compiled, so a refused
    // output costs no compile work.
    if (!CheckOutput(tune, {score}, &error)) return RefuseOutput(error);
    TuneSource source;
    if (!CompileScoreFile(score, &source, &error)) return FailRun(error);
    size_t notes = 0;
    for (const TuneChannel& c : source.Channels) notes += c.Notes.size();
    // Notes are counted over every channel, so a score that compiles but holds no note in any
    // channel still fails here.
    if (notes == 0) return FailRun("'" + score + "': no notes; a tune without notes plays nothing");
    std::vector<uint8_t> bytes;
    if (!WriteTune(source, &bytes, &error)) return FailRun(score + ": " + error);
    if (!WriteWholeOutput(tune, bytes.data(), bytes.size(), &error)) return FailOutput(error);
    // The interrupt is checked after the bytes are written but before CommitOutputs, which is why
    // the message can say the tune was not written.
    if (int signal = InterruptSignal()) {
        std::fprintf(stderr, "velunar-tunec: interrupted; '%s' was not written\n", tune.c_str());
        EndForSignal(signal);
    }
    if (!CommitOutputs(&error)) return FailOutput(error);
    // Bytes 4 to 7 of the tune are read as a little-endian 32-bit value and printed as the last
    // tick.
    std::printf("%s: %zu bytes, %zu notes, last tick %d\n", tune.c_str(), bytes.size(), notes,
                (int)(bytes[4] | bytes[5] << 8 | bytes[6] << 16 | bytes[7] << 24));
    return 0;
}
