// velunar-soundmatch: how much of a recording of the show's sound is in place
// against the offline render (velunar-capture --wav), aligned once.
// Usage: velunar-soundmatch RECORDING.wav RENDER.wav [--block-ms N] [--seconds S] [--search S] [--require PERCENT]
#include <cstdio>
#include <string>
#include <vector>

#include "platform/process.h"
#include "tools/common/tool_command.h"
#include "tools/soundcheck/sound_match.h"
#include "tools/soundcheck/wav_reader.h"

// Reads the recording and the render, requires one sample rate for both, aligns and compares them
// with MatchSound, prints one summary line and returns 1 only when --require is given and not met.
int main(int argc, char** argv)
{
    InitProcess();
    CLI::App app("Aligns a recording of the show's sound with the offline render once (by the first sound,\n"
                 "refined within --search seconds) and prints the share of blocks in place, the breaks (runs of\n"
                 "blocks out of place) and the blocks silent that should sound, from the render's first sound up\n"
                 "to the end of the recording's sound.",
                 "velunar-soundmatch");
    std::string paths[2];
    double blockMs = 50.0, seconds = 0.0, search = 0.5, require = -1.0;
    app.add_option("RECORDING.wav", paths[0], "the recorded sound")->required();
    app.add_option("RENDER.wav", paths[1], "the offline render (velunar-capture --wav)")->required();
    app.add_option("--block-ms", blockMs, "block length in ms (default 50)")->check(CLI::Range(1.0, 10000.0));
    app.add_option("--seconds", seconds, "measure this long; what the recording lacks is silent (default: its sound)")
        ->check(CLI::Range(0.001, 86400.0));
    app.add_option("--search", search, "seconds around the first sound searched for the alignment (default 0.5)")
        ->check(CLI::Range(0.001, 60.0));
    app.add_option("--require", require, "exit code 1 when less than PERCENT of the blocks are in place")
        ->check(CLI::Range(0.0, 100.0));
    // A non-negative result from ReadToolCommand ends the run with that code; a negative one lets
    // the measurement go on.
    if (int code = ReadToolCommand(&app, argc, argv); code >= 0) return code;

    std::vector<float> sound[2];
    int rate[2] = {0, 0};
    for (int k = 0; k < 2; ++k) {
        std::string error;
        if (!ReadWavFile(paths[k], &sound[k], &rate[k], &error)) return FailRun(error);
    }
    if (rate[0] != rate[1])
        return FailRun("the recording is at " + std::to_string(rate[0]) + " Hz, the render at " + std::to_string(rate[1]) +
                       " Hz: record at the render's rate");
    // Block length in frames, rounded to nearest: 50 ms at 48000 Hz gives 2400.5, truncated to
    // 2400; the clamp below keeps at least one frame.
    const int blockFrames = int(blockMs * rate[1] / 1000.0 + 0.5);
    SoundMatch m;
    // Both files are interleaved stereo, so half the sample count is the frame count MatchSound
    // expects.
    if (!MatchSound(sound[0].data(), sound[0].size() / 2, sound[1].data(), sound[1].size() / 2, rate[1],
                    blockFrames < 1 ? 1 : blockFrames, seconds, search, &m)) {
        // The failure reason comes from the correlation MatchSound left behind: 0.0 means no first
        // sound was found, 0.5 or more means the alignment held but no whole block fit, anything
        // lower is a poor alignment.
        if (m.Correlation == 0.0) return FailRun("no sound in one of the files");
        if (m.Correlation >= 0.5) return FailRun("the recording ends before a whole block of sound");
        char why[128];
        std::snprintf(why, sizeof why, "the recording does not match the render near its first sound (best correlation %.3f)",
                      m.Correlation);
        return FailRun(why);
    }
    // Blocks is above zero whenever MatchSound succeeds, so this never divides by zero; 1800 of
    // 2000 blocks gives 90.00 %.
    const double share = 100.0 * m.InPlace / m.Blocks;
    std::printf("offset %.4f s (correlation %.4f); %d blocks of %g ms over %.1f s: %d in place (%.2f %%), "
                "%d break%s, %d silent block%s",
                double(m.Offset) / rate[1], m.Correlation, m.Blocks, blockMs, m.Blocks * blockFrames / double(rate[1]),
                m.InPlace, share, m.Breaks, m.Breaks == 1 ? "" : "s", m.Silent, m.Silent == 1 ? "" : "s");
    // FirstBreak stays at -1 when every block is in place, which leaves this clause out.
    if (m.FirstBreak >= 0.0) std::printf(", the first out of place at %.2f s", m.FirstBreak);
    std::printf("\n");
    // The default require of -1 turns the check off, so the exit code stays 0.
    return require >= 0.0 && share < require ? 1 : 0;
}
