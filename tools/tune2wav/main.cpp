// velunar-tune2wav: renders a tune (.tune) or a score to a 44100 Hz 16-bit stereo
// WAV file through the offline output, as fast as the synthesizer goes. The sound
// is written as it is rendered.
// Usage: velunar-tune2wav [--force|-y] in.tune|score.txt out.wav [seconds]
// Without seconds it renders until the tune ends, plus two seconds of ring-out.
// The WAV file is put in place only when whole (tools/common/output.h).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/music/tune_player.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "platform/audio_output.h"
#include "tools/common/interrupt.h"
#include "tools/common/output.h"
#include "tools/common/numbers.h"
#include "tools/common/wav_file.h"
#include "tools/tunewriter/score.h"

int main(int argc, char** argv)
{
    InitProcess();
    CatchInterrupts();
    ReplaceOutputs(TakeForceOption(&argc, argv));
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr, "usage: velunar-tune2wav [--force|-y] in.tune|score.txt out.wav [seconds]\n"
                             "  --force, -y  replace an existing out.wav\n");
        return 2;
    }
    const int block = 1024, rate = AudioOutputRate, ringOut = 2 * rate;
    double seconds = 0.0;
    if (argc == 4 && !(ParseNumber(argv[3], &seconds) && seconds > 0.0)) {
        std::fprintf(stderr, "velunar-tune2wav: seconds must be a positive number (got '%s')\n", argv[3]);
        return 2;
    }
    if (std::llround(seconds * rate) > WavMaxFrames) {
        std::fprintf(stderr, "velunar-tune2wav: %.0f s of sound would not fit a WAV file (4 GiB, at most %lld s)\n",
                     seconds, (long long)(WavMaxFrames / rate));
        return 2;
    }
    std::vector<uint8_t> tune;
    std::string error;
    if (!CheckOutput(argv[2], {argv[1]}, &error)) {
        std::fprintf(stderr, "velunar-tune2wav: cannot write %s\n", error.c_str());
        return 1;
    }
    if (!LoadTuneOrScore(argv[1], &tune, &error)) {
        std::fprintf(stderr, "velunar-tune2wav: %s\n", error.c_str());
        return 1;
    }

    AudioOutputSelect(AUDIO_OUTPUT_OFFLINE);
    if (!LoadMusic(tune.data(), tune.size())) {
        std::fprintf(stderr, "velunar-tune2wav: '%s': not a valid tune\n", argv[1]);
        return 1;
    }
    WavFile wav;
    if (!OpenWavFile(&wav, argv[2])) {
        std::fprintf(stderr, "velunar-tune2wav: cannot write %s\n", WavFileError(wav).c_str());
        CloseMusic();
        return 1;
    }
    int64_t limit = seconds > 0.0 ? (int64_t)std::llround(seconds * rate) : INT64_MAX;
    std::vector<float> buffer(2 * block);
    int64_t frames = 0, afterEnd = 0;
    float peak = 0.0f;
    std::string failure;

    int64_t start = ClockInterruptTime();
    PlayMusic(0);
    while (frames < limit && afterEnd < ringOut && failure.empty()) {
        int n = (int)std::min<int64_t>(block, limit - frames);
        if (AudioOutputPull(buffer.data(), n) != n) {
            failure = "the offline output did not deliver";
            break;
        }
        for (int i = 0; i < 2 * n; i++) peak = std::max(peak, std::fabs(buffer[i]));
        if (!WriteWavFrames(&wav, buffer.data(), n)) failure = "cannot write " + WavFileError(wav);
        if (InterruptSignal()) failure = "interrupted";
        frames += n;
        if (seconds <= 0.0 && !IsMusicPlaying()) afterEnd += n;
    }
    double elapsed = (ClockInterruptTime() - start) * 1e-7;
    CloseMusic();

    bool device = wav.out.temp.empty();  // /dev/null, a pipe: written straight
    if (failure.empty() && !CloseWavFile(&wav)) failure = "cannot write " + WavFileError(wav);
    if (failure.empty() && !CommitOutputs(&error)) failure = "cannot write " + error;
    if (!failure.empty()) {
        AbandonWavFile(&wav);
        std::fprintf(stderr, "velunar-tune2wav: %s%s%s%s\n", failure.c_str(), device ? "" : "; '",
                     device ? "" : argv[2], device ? "" : "' was not written");
        if (int signal = InterruptSignal()) EndForSignal(signal);
        return 1;
    }
    double audio = (double)frames / rate;
    std::printf("%s: %.2f s of sound rendered in %.2f s, %.1fx real time, peak %.3f%s\n", argv[2], audio, elapsed,
                elapsed > 0.0 ? audio / elapsed : 0.0, peak, peak > 1.0f ? " (clipped)" : "");
    return 0;
}
