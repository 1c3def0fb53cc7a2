// Loudness after ITU-R BS.1770 (K-weighting, 400 ms blocks every 100 ms,
// absolute and relative gates) and loudness range after EBU Tech 3342 (3 s
// windows, gates at -70 LUFS and 20 LU under their mean, 10th to 95th
// percentile); true peak by four-times oversampling.
#include "tools/soundcheck/sound_figures.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

constexpr double Pi = 3.14159265358979323846;
constexpr double Silence = -200.0;

struct Biquad {
    double b0, b1, b2, a1, a2;
    double z1 = 0.0, z2 = 0.0;
    double Run(double x)
    {
        double y = b0 * x + z1;
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }
};

int RateIsValid(double rate) { return rate >= 8000.0 && rate <= 384000.0; }

// K-weighted power (L^2 + R^2, both channels weighted 1) per frame.
std::vector<double> WeightedPower(const float* x, size_t frames, double rate)
{
    double shelf[5], high[5];
    KWeightingCoefficients(rate, shelf, high);
    Biquad s[2], h[2];
    for (int c = 0; c < 2; ++c) {
        s[c] = {shelf[0], shelf[1], shelf[2], shelf[3], shelf[4]};
        h[c] = {high[0], high[1], high[2], high[3], high[4]};
    }
    std::vector<double> power(frames);
    for (size_t i = 0; i < frames; ++i) {
        double sum = 0.0;
        for (int c = 0; c < 2; ++c) {
            double y = h[c].Run(s[c].Run(x[2 * i + c]));
            sum += y * y;
        }
        power[i] = sum;
    }
    return power;
}

// Mean power of each window of `seconds`, one every 0.1 s (whole windows only).
std::vector<double> WindowPowers(const std::vector<double>& power, double rate, double seconds)
{
    std::vector<double> out;
    const size_t length = size_t(std::llround(seconds * rate)), hop = size_t(std::llround(0.1 * rate));
    if (length == 0 || hop == 0 || power.size() < length) return out;
    std::vector<double> prefix(power.size() + 1, 0.0);
    for (size_t i = 0; i < power.size(); ++i) prefix[i + 1] = prefix[i] + power[i];
    for (size_t start = 0; start + length <= power.size(); start += hop)
        out.push_back((prefix[start + length] - prefix[start]) / double(length));
    return out;
}

double Lufs(double power) { return power > 0.0 ? -0.691 + 10.0 * std::log10(power) : Silence; }

// Powers of the windows above the absolute gate and above `relativeLu` under their mean.
std::vector<double> Gated(const std::vector<double>& windows, double relativeLu)
{
    std::vector<double> loud;
    for (double p : windows)
        if (Lufs(p) > -70.0) loud.push_back(p);
    if (loud.empty()) return loud;
    double mean = 0.0;
    for (double p : loud) mean += p;
    const double gate = Lufs(mean / double(loud.size())) - relativeLu;
    std::vector<double> kept;
    for (double p : loud)
        if (Lufs(p) > gate) kept.push_back(p);
    return kept;
}

// Band-limited interpolation at the quarters between two samples: a
// Hann-windowed sinc over 12 taps (samples k-5..k+6).
struct Interpolator {
    double taps[3][12];
    Interpolator()
    {
        for (int q = 1; q < 4; ++q)
            for (int m = -5; m <= 6; ++m) {
                double d = double(m) - q * 0.25;
                taps[q - 1][m + 5] = std::sin(Pi * d) / (Pi * d) * (0.5 + 0.5 * std::cos(Pi * d / 6.5));
            }
    }
};

// Largest magnitude between samples k and k+1 of one channel.
double PeakBetween(const Interpolator& f, const float* x, size_t frames, int channel, size_t k)
{
    double peak = 0.0;
    for (int q = 0; q < 3; ++q) {
        double sum = 0.0;
        for (int m = -5; m <= 6; ++m) {
            int64_t i = int64_t(k) + m;
            if (i >= 0 && i < int64_t(frames)) sum += x[2 * i + channel] * f.taps[q][m + 5];
        }
        peak = std::max(peak, std::fabs(sum));
    }
    return peak;
}

double Db(double amplitude) { return amplitude > 0.0 ? 20.0 * std::log10(amplitude) : Silence; }

} // namespace

void KWeightingCoefficients(double rate, double shelf[5], double highPass[5])
{
    // The two analogue prototypes of BS.1770, brought to `rate` by the bilinear transform.
    {
        const double gainDb = 3.999843853973347, f0 = 1681.974450955533, q = 0.7071752369554196;
        const double k = std::tan(Pi * f0 / rate), vh = std::pow(10.0, gainDb / 20.0);
        const double vb = std::pow(vh, 0.4996667741545416);
        const double a0 = 1.0 + k / q + k * k;
        shelf[0] = (vh + vb * k / q + k * k) / a0;
        shelf[1] = 2.0 * (k * k - vh) / a0;
        shelf[2] = (vh - vb * k / q + k * k) / a0;
        shelf[3] = 2.0 * (k * k - 1.0) / a0;
        shelf[4] = (1.0 - k / q + k * k) / a0;
    }
    {
        const double f0 = 38.13547087602444, q = 0.5003270373238773;
        const double k = std::tan(Pi * f0 / rate);
        const double a0 = 1.0 + k / q + k * k;
        highPass[0] = 1.0;
        highPass[1] = -2.0;
        highPass[2] = 1.0;
        highPass[3] = 2.0 * (k * k - 1.0) / a0;
        highPass[4] = (1.0 - k / q + k * k) / a0;
    }
}

std::vector<double> LoudnessSeries(const float* x, size_t frames, double rate, double seconds)
{
    std::vector<double> out;
    if (!x || !RateIsValid(rate) || !(seconds > 0.0)) return out;
    for (double p : WindowPowers(WeightedPower(x, frames, rate), rate, seconds)) out.push_back(Lufs(p));
    return out;
}

int MeasureSound(const float* x, size_t frames, double rate, SoundFigures* out)
{
    if (!out) return 0;
    *out = SoundFigures{};
    if (!x || frames == 0 || !RateIsValid(rate)) return 0;
    double sum[2] = {}, squares[2] = {}, cross = 0.0, peak = 0.0, truePeak = 0.0;
    const Interpolator interpolator;
    for (size_t i = 0; i < frames; ++i) {
        for (int c = 0; c < 2; ++c) {
            double v = x[2 * i + c];
            sum[c] += v;
            squares[c] += v * v;
            peak = std::max(peak, std::fabs(v));
            if (i + 1 < frames) truePeak = std::max(truePeak, PeakBetween(interpolator, x, frames, c, i));
        }
        cross += double(x[2 * i]) * x[2 * i + 1];
    }
    out->DcLeft = sum[0] / double(frames);
    out->DcRight = sum[1] / double(frames);
    out->SamplePeakDb = Db(peak);
    out->TruePeakDb = Db(std::max(peak, truePeak));
    out->Correlation = squares[0] > 0.0 && squares[1] > 0.0 ? cross / std::sqrt(squares[0] * squares[1]) : 0.0;

    std::vector<double> power = WeightedPower(x, frames, rate);
    std::vector<double> blocks = Gated(WindowPowers(power, rate, 0.4), 10.0);
    double mean = 0.0;
    for (double p : blocks) mean += p;
    out->LoudnessLufs = blocks.empty() ? Silence : Lufs(mean / double(blocks.size()));

    std::vector<double> shortTerm = Gated(WindowPowers(power, rate, 3.0), 20.0);
    if (shortTerm.size() >= 2) {
        std::vector<double> levels;
        for (double p : shortTerm) levels.push_back(Lufs(p));
        std::sort(levels.begin(), levels.end());
        auto at = [&](double share) { return levels[size_t(std::llround(share * double(levels.size() - 1)))]; };
        out->LoudnessRangeLu = at(0.95) - at(0.10);
    }
    return 1;
}

std::vector<double> StrongOnsets(const float* x, size_t frames, double rate, double riseDb, double belowLoudestDb)
{
    std::vector<double> onsets;
    if (!x || !RateIsValid(rate)) return onsets;
    // Envelope of the high-passed mix (second-order at 1 kHz): RMS over 2 ms, one value per 0.5 ms.
    const double k = std::tan(Pi * 1000.0 / rate), a0 = 1.0 + std::sqrt(2.0) * k + k * k;
    Biquad hp = {1.0 / a0, -2.0 / a0, 1.0 / a0, 2.0 * (k * k - 1.0) / a0, (1.0 - std::sqrt(2.0) * k + k * k) / a0};
    const size_t hop = std::max<size_t>(1, size_t(rate * 0.0005));
    std::vector<double> energy;
    double acc = 0.0;
    for (size_t i = 0; i < frames; ++i) {
        double y = hp.Run(double(x[2 * i]) + x[2 * i + 1]);
        acc += y * y;
        if ((i + 1) % hop == 0) {
            energy.push_back(acc / double(hop));
            acc = 0.0;
        }
    }
    const size_t n = energy.size();
    std::vector<double> env(n, 0.0);  // dB, centred on each hop's end
    for (size_t j = 0; j < n; ++j) {
        double s = 0.0;
        int count = 0;
        for (size_t m = j >= 3 ? j - 3 : 0; m <= j; ++m, ++count) s += energy[m];
        env[j] = 10.0 * std::log10(s / count + 1e-20);
    }
    double loudest = Silence;
    for (double e : env) loudest = std::max(loudest, e);
    const double hopSeconds = double(hop) / rate;
    const size_t riseHops = size_t(0.05 / hopSeconds), holdHops = size_t(0.015 / hopSeconds);
    double lastOnset = -1.0;
    for (size_t j = riseHops; j + holdHops < n; ++j) {
        if (env[j] < loudest - belowLoudestDb) continue;
        int isPeak = 1;
        for (size_t m = j - holdHops; m <= j + holdHops && isPeak; ++m) isPeak = env[m] <= env[j] && (m >= j || env[m] < env[j]);
        if (!isPeak) continue;
        size_t low = j - riseHops;
        for (size_t m = j - riseHops; m <= j; ++m)
            if (env[m] < env[low]) low = m;
        if (env[j] - env[low] < riseDb) continue;
        // Half-way in amplitude between the foot and the peak.
        const double half = 20.0 * std::log10(0.5 * (std::pow(10.0, env[low] / 20.0) + std::pow(10.0, env[j] / 20.0)));
        size_t m = low;
        while (m < j && env[m + 1] < half) ++m;
        double f = env[m + 1] > env[m] ? (half - env[m]) / (env[m + 1] - env[m]) : 0.0;
        // env[m] describes the 2 ms ending with hop m: its middle lies a millisecond earlier.
        double t = (double(m + 1) + f) * hopSeconds - 0.001;
        if (t - lastOnset > 0.03) onsets.push_back(t);
        lastOnset = t;
    }
    return onsets;
}
