// Figures of a rendered stereo sound: DC per channel, sample and true peak,
// integrated loudness and loudness range (K-weighted, gated), stereo
// correlation, and the strong onsets. Used by velunar-soundcheck and the tests.
#pragma once
#include <cstddef>
#include <vector>

struct SoundFigures {
    double DcLeft, DcRight;      // mean of each channel
    double SamplePeakDb;         // dBFS
    double TruePeakDb;           // dBTP: the waveform between the samples included (eight or more points a sample)
    double LoudnessLufs;         // integrated, gated (-70 LUFS absolute, -10 LU relative)
    double LoudnessRangeLu;      // 10th to 95th percentile of the gated 3 s loudness
    double Correlation;          // sum(L*R) / sqrt(sum(L^2) * sum(R^2))
};

// Biquad coefficients of the two K-weighting stages (shelf, high-pass) at a
// sample rate: {b0, b1, b2, a1, a2} each, a0 = 1.
void KWeightingCoefficients(double sampleRate, double shelf[5], double highPass[5]);

// Measures `frames` frames of interleaved stereo. 1, or 0 for no frames or a
// rate outside 8000..384000 (the figures are then zero).
int MeasureSound(const float* interleaved, size_t frames, double sampleRate, SoundFigures* out);

// Loudness of each stretch of `seconds` (momentary 0.4, short-term 3), one
// value every 0.1 s, in LUFS (-200 for silence).
std::vector<double> LoudnessSeries(const float* interleaved, size_t frames, double sampleRate, double seconds);

// Power of the mix (L + R) / 2 between two frequencies, in dB full scale: a
// fourth-order Butterworth high-pass at `lowHz` and low-pass at `highHz` (either
// 0 or past half the rate for none). -200 for silence or bad input.
double BandLevelDb(const float* interleaved, size_t frames, double sampleRate, double lowHz, double highHz);

// Onset strength, one value a millisecond: value i is how much louder the mix
// is from millisecond i on than from 10 ms earlier, the rises in dB of four
// bands summed (under 200 Hz over 10 ms, to 1 kHz over 4 ms, to 5 kHz and above
// over 2 ms). Each band's level is floored 50 dB under its loudest, so a rise
// out of silence counts no more than one out of a quiet band. A hit peaks
// within a few milliseconds of its start.
std::vector<double> OnsetStrength(const float* interleaved, size_t frames, double sampleRate);

// Spectral flux, one value every 10 ms: how much the mix's spectrum rose
// against 10 ms earlier. Value i compares the 1024-point Hann frame centred at
// 10 i ms with the one centred 10 ms before, summing the rises of
// log10(1 + 1000 |X|) over the bins up to 16 kHz.
std::vector<double> SpectralFlux(const float* interleaved, size_t frames, double sampleRate);

// How clearly an onset series (one value every `stepSeconds`: OnsetStrength,
// SpectralFlux) marks an event: its highest value within `nearSeconds` of the
// event over the highest other peak (a value no lower than both neighbours)
// from 500 ms before the event to 250 ms after, outside `nearSeconds`. 1e9 when
// there is no other peak; 0 for a series too short or empty around the event.
double EventOnsetRatio(const std::vector<double>& series, double stepSeconds, double eventSeconds, double nearSeconds);

// Strong onsets: times (seconds) where the high-passed envelope of the mix
// rises at least `riseDb` within 50 ms to a level no more than `belowLoudestDb`
// under the loudest envelope of the sound; the time is the half-way point of
// the rise.
std::vector<double> StrongOnsets(const float* interleaved, size_t frames, double sampleRate, double riseDb = 9.0,
                                 double belowLoudestDb = 20.0);
