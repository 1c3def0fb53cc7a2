// bench_tune: plays the embedded tune through the tune player and the offline
// output, as the capture tool does, to its end plus two seconds of ring-out, and
// prints how many seconds of sound one CPU second renders (single thread, 44.1 kHz
// stereo). The tune is rendered several times; the best and the median run are
// reported (CPU time of this thread, so a busy machine disturbs it less).
//
// Options: --runs N (5)  --raw FILE (write the last run's sound as raw 32-bit
// float stereo, to compare renders of two builds sample by sample).
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "assets/assets.h"
#include "engine/music/tune_player.h"
#include "platform/process.h"
#include "platform/audio_output.h"

namespace {

constexpr int Rate = 44100;
constexpr int Block = 1024;       // frames per pull, as the device asks
constexpr int RingOut = 2 * Rate;
constexpr double Goal = 200.0;

double ThreadSeconds()
{
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// One run from the start; returns the CPU seconds, the frames made and, when
// `keep` is given, the sound.
double RenderOnce(int64_t* frames, std::vector<float>* keep)
{
    std::vector<float> buffer(2 * Block);
    int64_t made = 0, afterEnd = 0;
    if (keep) keep->clear();
    double start = ThreadSeconds();
    PlayMusic(0);
    while (afterEnd < RingOut) {
        AudioOutputPull(buffer.data(), Block);
        made += Block;
        if (!IsMusicPlaying()) afterEnd += Block;
        if (keep) keep->insert(keep->end(), buffer.begin(), buffer.end());
    }
    double cpu = ThreadSeconds() - start;
    *frames = made;
    return cpu;
}

}  // namespace

int main(int argc, char** argv)
{
    InitProcess();
    int runs = 5;
    const char* raw = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--runs") && i + 1 < argc) runs = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--raw") && i + 1 < argc) raw = argv[++i];
        else {
            std::fprintf(stderr, "usage: bench_tune [--runs N] [--raw out.f32]\n");
            return 2;
        }
    }
    runs = std::clamp(runs, 1, 100);

    AudioOutputSelect(AUDIO_OUTPUT_OFFLINE);
    if (!LoadMusic(AssetStart(AssetTune), size_t(AssetLength(AssetTune)))) {
        std::fprintf(stderr, "the embedded tune does not load\n");
        return 1;
    }
    std::vector<double> cpu;
    std::vector<float> sound;
    int64_t frames = 0;
    for (int r = 0; r < runs; ++r) cpu.push_back(RenderOnce(&frames, raw && r == runs - 1 ? &sound : nullptr));
    CloseMusic();

    std::sort(cpu.begin(), cpu.end());
    const double seconds = double(frames) / Rate, best = cpu.front(), median = cpu[cpu.size() / 2];
    std::printf("our tune: %.2f s of sound in %.3f s CPU = %.0fx realtime (goal >= %.0fx)\n", seconds, best,
                seconds / best, Goal);
    std::printf("  best of %d runs; median %.3f s CPU = %.0fx realtime\n", runs, median, seconds / median);

    if (raw) {
        FILE* f = std::fopen(raw, "wb");
        if (!f || std::fwrite(sound.data(), sizeof(float), sound.size(), f) != sound.size() || std::fclose(f) != 0) {
            std::fprintf(stderr, "cannot write %s\n", raw);
            return 1;
        }
    }
    return 0;
}
