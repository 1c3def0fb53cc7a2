// velunar-soundmatch: how much of a recording of the show's sound is in place
// against the offline render (velunar-capture --wav), aligned once.
// Usage: velunar-soundmatch RECORDING.wav RENDER.wav [--block-ms N] [--seconds S] [--search S] [--require PERCENT]
#include <cstdio>
#include <string>
#include <vector>

#include "platform/process.h"
#include "tools/common/numbers.h"
#include "tools/soundcheck/sound_match.h"
#include "tools/soundcheck/wav_reader.h"

namespace {

int Usage(const std::string& problem = "")
{
    if (!problem.empty()) std::fprintf(stderr, "velunar-soundmatch: %s\n", problem.c_str());
    std::fprintf(stderr,
                 "usage: velunar-soundmatch RECORDING.wav RENDER.wav [--block-ms N] [--seconds S] [--search S] [--require PERCENT]\n"
                 "  aligns the recording with the render once (by the first sound, refined within --search\n"
                 "  seconds, default 0.5) and\n"
                 "  prints the share of blocks (default 50 ms) in place, the breaks (runs of blocks out of\n"
                 "  place) and the blocks silent that should sound, from the render's first sound up to the\n"
                 "  end of the recording's sound (--seconds: that long, what the recording lacks is silent);\n"
                 "  --require: exit code 1 when less than PERCENT of the blocks are in place\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    InitProcess();
    std::vector<std::string> paths;
    double blockMs = 50.0, seconds = 0.0, search = 0.5, require = -1.0;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--block-ms" || a == "--seconds" || a == "--search" || a == "--require") {
            if (i + 1 >= argc) return Usage(a + " needs a value");
            double v = 0.0;
            if (!ParseNumber(argv[++i], &v)) return Usage(a + " wants a number (got '" + argv[i] + "')");
            if (a == "--block-ms" && !(v >= 1.0 && v <= 10000.0)) return Usage("--block-ms wants 1 to 10000");
            if (a == "--seconds" && !(v > 0.0 && v <= 86400.0)) return Usage("--seconds wants more than 0, up to 86400");
            if (a == "--search" && !(v > 0.0 && v <= 60.0)) return Usage("--search wants more than 0, up to 60");
            if (a == "--require" && !(v >= 0.0 && v <= 100.0)) return Usage("--require wants a share from 0 to 100");
            (a == "--block-ms" ? blockMs : a == "--seconds" ? seconds : a == "--search" ? search : require) = v;
        } else if (a.size() > 1 && a[0] == '-') {
            return Usage("unknown option '" + a + "'");
        } else {
            paths.push_back(a);
        }
    }
    if (paths.size() != 2) return Usage("a recording and a render, two WAV files (got " + std::to_string(paths.size()) + ")");

    std::vector<float> sound[2];
    int rate[2] = {0, 0};
    for (int k = 0; k < 2; ++k) {
        std::string error;
        if (!ReadWavFile(paths[k], &sound[k], &rate[k], &error)) {
            std::fprintf(stderr, "velunar-soundmatch: %s\n", error.c_str());
            return 1;
        }
    }
    if (rate[0] != rate[1]) {
        std::fprintf(stderr, "velunar-soundmatch: the recording is at %d Hz, the render at %d Hz: record at the render's rate\n",
                     rate[0], rate[1]);
        return 1;
    }
    const int blockFrames = int(blockMs * rate[1] / 1000.0 + 0.5);
    SoundMatch m;
    if (!MatchSound(sound[0].data(), sound[0].size() / 2, sound[1].data(), sound[1].size() / 2, rate[1],
                    blockFrames < 1 ? 1 : blockFrames, seconds, search, &m)) {
        if (m.Correlation == 0.0)
            std::fprintf(stderr, "velunar-soundmatch: no sound in one of the files\n");
        else if (m.Correlation >= 0.5)
            std::fprintf(stderr, "velunar-soundmatch: the recording ends before a whole block of sound\n");
        else
            std::fprintf(stderr, "velunar-soundmatch: the recording does not match the render near its first sound "
                                 "(best correlation %.3f)\n", m.Correlation);
        return 1;
    }
    const double share = 100.0 * m.InPlace / m.Blocks;
    std::printf("offset %.4f s (correlation %.4f); %d blocks of %g ms over %.1f s: %d in place (%.2f %%), "
                "%d break%s, %d silent block%s",
                double(m.Offset) / rate[1], m.Correlation, m.Blocks, blockMs, m.Blocks * blockFrames / double(rate[1]),
                m.InPlace, share, m.Breaks, m.Breaks == 1 ? "" : "s", m.Silent, m.Silent == 1 ? "" : "s");
    if (m.FirstBreak >= 0.0) std::printf(", the first out of place at %.2f s", m.FirstBreak);
    std::printf("\n");
    return require >= 0.0 && share < require ? 1 : 0;
}
