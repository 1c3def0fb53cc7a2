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
#include "tools/common/tool_command.h"

int main(int argc, char** argv)
{
    InitProcess();
    CatchInterrupts();
    CLI::App app("Turns a plain effect source into the stored form the intro unscrambles at start-up.",
                 "velunar-scramble");
    std::string input, output, effect;
    bool force = false;
    app.add_option("IN.fx", input, "the plain effect source")->required();
    app.add_option("OUT.bin", output, "the stored form to write")->required();
    app.add_option("EFFECT", effect, "which effect it is, 1 or 2 (each has its read limit in the intro)")->required();
    AddForceOption(&app, &force);
    // -1 means go on; anything else is the exit code after help, version or a refusal.
    if (int code = ReadToolCommand(&app, argc, argv); code >= 0) return code;
    // Set before CheckOutput, which reads it to decide whether an existing file is refused.
    ReplaceOutputs(force);
    if (effect != "1" && effect != "2") return RefuseCommand("EFFECT must be 1 or 2, not '" + effect + "'");

    // EffectSourceLimit is indexed by the effect number itself, 1 or 2.
    const size_t limit = size_t(EffectSourceLimit[effect == "1" ? 1 : 2]);
    std::vector<uint8_t> bytes;
    std::string error;
    // The output is checked before reading, so a bad target is refused with ToolRefused before any
    // work.
    if (!CheckOutput(output, {input}, &error)) return RefuseOutput(error);
    if (!ReadWholeFile(input, TextFileLimit, &bytes, &error)) return FailRun("cannot read " + error);
    if (bytes.empty()) return FailRun("'" + input + "' is empty; an effect needs its source");
    std::string plain(bytes.begin(), bytes.end());
    std::string stored = ScrambleSource(plain, ScrambleChaffEvery);
    // An empty result means the source could not be stored.
    if (stored.empty())
        return FailRun("'" + input + "' has a character that cannot be stored (ASCII 1..127 only)");
    if (stored.size() > limit)
        return FailRun("'" + input + "' stores as " + std::to_string(stored.size()) + " bytes; the intro reads at most " +
                       std::to_string(limit));
    // The stored form is written only when unscrambling gives back the exact source.
    if (UnscrambleSource(stored) != plain) return FailRun("round trip failed for '" + input + "'");
    // An interrupt here ends the run before BeginOutput, so no temporary file exists yet.
    if (int signal = InterruptSignal()) {
        std::fprintf(stderr, "velunar-scramble: interrupted; '%s' was not written\n", output.c_str());
        EndForSignal(signal);
    }
    // Commit runs only after a successful write; on either failure, FailOutput removes any
    // temporary file left.
    if (!WriteWholeOutput(output, stored.data(), stored.size(), &error) || !CommitOutputs(&error))
        return FailOutput(error);
    return 0;
}
