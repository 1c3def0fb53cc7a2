// velunar-tune2wav: renders a tune (.tune) or a score to a 44100 Hz 16-bit stereo
// WAV file through the offline output, as fast as the synthesizer goes.
// Usage: velunar-tune2wav in.tune|score.txt out.wav [seconds]
// Without seconds it renders until the tune ends, plus two seconds of ring-out.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/music/tune_player.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "platform/audio_output.h"
#include "tools/tunewriter/score.h"

namespace {

void PutLE(std::vector<uint8_t>* out, uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; i++) out->push_back((uint8_t)(v >> (8 * i)));
}

int WriteWav(const char* path, const std::vector<int16_t>& samples)
{
    const uint32_t rate = 44100, channels = 2, dataBytes = (uint32_t)(samples.size() * 2);
    std::vector<uint8_t> h;
    h.insert(h.end(), {'R', 'I', 'F', 'F'});
    PutLE(&h, 36 + dataBytes, 4);
    h.insert(h.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    PutLE(&h, 16, 4);
    PutLE(&h, 1, 2);  // PCM
    PutLE(&h, channels, 2);
    PutLE(&h, rate, 4);
    PutLE(&h, rate * channels * 2, 4);
    PutLE(&h, channels * 2, 2);
    PutLE(&h, 16, 2);
    h.insert(h.end(), {'d', 'a', 't', 'a'});
    PutLE(&h, dataBytes, 4);
    FILE* f = std::fopen(path, "wb");
    if (!f) return 0;
    int ok = std::fwrite(h.data(), 1, h.size(), f) == h.size() &&
             std::fwrite(samples.data(), 2, samples.size(), f) == samples.size();
    return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv)
{
    InitProcess();
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr, "usage: velunar-tune2wav in.tune|score.txt out.wav [seconds]\n");
        return 2;
    }
    double seconds = argc == 4 ? std::atof(argv[3]) : 0.0;
    if (argc == 4 && !(seconds > 0.0 && seconds < 86400.0)) {
        std::fprintf(stderr, "seconds must be a positive number\n");
        return 2;
    }
    std::vector<uint8_t> tune;
    std::string error;
    if (!LoadTuneOrScore(argv[1], &tune, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }

    AudioOutputSelect(AUDIO_OUTPUT_OFFLINE);
    if (!LoadMusic(tune.data(), tune.size())) {
        std::fprintf(stderr, "%s: not a valid tune\n", argv[1]);
        return 1;
    }
    const int block = 1024, rate = 44100, ringOut = 2 * rate;
    int64_t limit = seconds > 0.0 ? (int64_t)std::llround(seconds * rate) : INT64_MAX;
    std::vector<float> buffer(2 * block);
    std::vector<int16_t> samples;
    int64_t frames = 0, afterEnd = 0;
    float peak = 0.0f;

    int64_t start = ClockInterruptTime();
    PlayMusic(0);
    while (frames < limit && afterEnd < ringOut) {
        int n = (int)std::min<int64_t>(block, limit - frames);
        if (AudioOutputPull(buffer.data(), n) != n) {
            std::fprintf(stderr, "the offline output did not deliver\n");
            return 1;
        }
        for (int i = 0; i < 2 * n; i++) {
            float v = buffer[i];
            peak = std::max(peak, std::fabs(v));
            v = v > 1.0f ? 1.0f : v < -1.0f ? -1.0f : v;
            samples.push_back((int16_t)std::lrint(v * 32767.0f));
        }
        frames += n;
        if (seconds <= 0.0 && !IsMusicPlaying()) afterEnd += n;
    }
    double elapsed = (ClockInterruptTime() - start) * 1e-7;
    CloseMusic();

    if (!WriteWav(argv[2], samples)) {
        std::fprintf(stderr, "cannot write %s\n", argv[2]);
        return 1;
    }
    double audio = (double)frames / rate;
    std::printf("%s: %.2f s of sound rendered in %.2f s, %.1fx real time, peak %.3f%s\n", argv[2], audio, elapsed,
                elapsed > 0.0 ? audio / elapsed : 0.0, peak, peak > 1.0f ? " (clipped)" : "");
    return 0;
}
