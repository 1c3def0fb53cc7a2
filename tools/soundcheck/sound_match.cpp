#include "tools/soundcheck/sound_match.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr double SoundLevel = 1.0 / 1024.0;     // a sample this loud is sound (-60 dBFS)
constexpr double SilentLevel = 1.0 / 4096.0;    // a block this quiet (RMS, -72 dBFS) is silent
constexpr double MatchError = 0.01;             // a block in place differs by < -20 dB of its power
constexpr double WindowSeconds = 0.4;           // over this much sound

// The first frame with a sample at least SoundLevel, or `frames` when there is none.
size_t FirstSound(const float* s, size_t frames)
{
    for (size_t i = 0; i < frames; ++i)
        if (std::fabs(s[2 * i]) >= SoundLevel || std::fabs(s[2 * i + 1]) >= SoundLevel) return i;
    return frames;
}

size_t LastSound(const float* s, size_t frames)
{
    for (size_t i = frames; i > 0; --i)
        if (std::fabs(s[2 * i - 2]) >= SoundLevel || std::fabs(s[2 * i - 1]) >= SoundLevel) return i;
    return 0;
}

// Normalised correlation of render[from, from + length) with the recording at `offset`.
double Correlate(const float* rec, size_t recFrames, const float* ren, size_t from, size_t length, int64_t offset)
{
    double rr = 0.0, nn = 0.0, rn = 0.0;
    for (size_t i = from; i < from + length; ++i) {
        int64_t j = int64_t(i) + offset;
        if (j < 0 || j >= int64_t(recFrames)) return -1.0;
        for (int c = 0; c < 2; ++c) {
            double a = rec[2 * j + c], b = ren[2 * i + c];
            rr += a * a;
            nn += b * b;
            rn += a * b;
        }
    }
    return rr > 0.0 && nn > 0.0 ? rn / std::sqrt(rr * nn) : -1.0;
}

} // namespace

int MatchSound(const float* recording, size_t recordingFrames, const float* render, size_t renderFrames,
               int rate, int blockFrames, double seconds, double search, SoundMatch* match)
{
    *match = SoundMatch{0, 0.0, 0, 0, 0, 0, -1.0};
    if (!recording || !render || rate <= 0 || blockFrames <= 0) return 0;
    size_t recStart = FirstSound(recording, recordingFrames), renStart = FirstSound(render, renderFrames);
    if (recStart >= recordingFrames || renStart >= renderFrames) return 0;
    // Refine around the first sounds: a coarse pass every 8 frames, then each frame near the best,
    // over a window `search` into the render's sound (so that a recording whose first moments
    // were lost still has it at every offset tried).
    const int64_t coarse = int64_t(recStart) - int64_t(renStart), reach = int64_t(search * rate);
    size_t from = renStart + size_t(reach), window = size_t(WindowSeconds * rate);
    if (from >= renderFrames) from = renStart;
    if (from + window > renderFrames) window = renderFrames - from;
    int64_t best = coarse;
    double bestCorrelation = -2.0;
    for (int64_t o = coarse - reach; o <= coarse + reach; o += 8) {
        double c = Correlate(recording, recordingFrames, render, from, window, o);
        if (c > bestCorrelation) bestCorrelation = c, best = o;
    }
    for (int64_t o = best - 8, around = best; o <= around + 8; ++o) {
        double c = Correlate(recording, recordingFrames, render, from, window, o);
        if (c > bestCorrelation) bestCorrelation = c, best = o;
    }
    match->Offset = best;
    match->Correlation = bestCorrelation;
    if (bestCorrelation < 0.5) return 0;

    // Blocks of the render's grid from the block of its first sound, while the recording has them.
    int64_t renEnd = seconds > 0.0 ? int64_t(renStart) + int64_t(seconds * rate)
                                   : int64_t(LastSound(recording, recordingFrames)) - best;
    renEnd = std::min<int64_t>(renEnd, int64_t(renderFrames));
    bool wasOut = false;
    for (int64_t b = int64_t(renStart / size_t(blockFrames)) * blockFrames; b + blockFrames <= renEnd; b += blockFrames) {
        if (b + best < 0) continue;
        double err = 0.0, power = 0.0, heard = 0.0;
        for (int64_t i = b; i < b + blockFrames; ++i)
            for (int c = 0; c < 2; ++c) {
                int64_t j = i + best;
                double a = j < int64_t(recordingFrames) ? recording[2 * j + c] : 0.0, r = render[2 * i + c];
                err += (a - r) * (a - r);
                power += r * r;
                heard += a * a;
            }
        const double quiet = SilentLevel * SilentLevel * 2.0 * blockFrames;
        bool inPlace = power <= quiet ? heard <= quiet : err <= MatchError * power;
        match->Blocks += 1;
        if (inPlace) {
            match->InPlace += 1;
        } else {
            if (!wasOut) match->Breaks += 1;
            if (match->FirstBreak < 0.0) match->FirstBreak = double(b) / rate;
            if (power > quiet && heard <= quiet) match->Silent += 1;
        }
        wasOut = !inPlace;
    }
    return match->Blocks > 0;
}
