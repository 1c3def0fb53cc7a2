// Loudness after ITU-R BS.1770 (K-weighting, 400 ms blocks every 100 ms,
// absolute and relative gates) and loudness range after EBU Tech 3342 (3 s
// windows, gates at -70 LUFS and 20 LU under their mean, 10th to 95th
// percentile); true peak from the waveform rebuilt between the samples.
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

// The waveform between the samples, as a reference meter rebuilds it: phases
// at every 1/Factor of a sample, each a Kaiser-windowed sinc over 32 samples
// (k-15..k+16), scaled to a gain of exactly 1 at DC. Factor puts the phases at
// least as close as 192 kHz does and never fewer than eight to a sample: the
// largest of them then lies within 0.05 dB of the crest between the samples.
constexpr int PeakTaps = 32;
constexpr int PeakHalf = PeakTaps / 2;

double BesselI0(double x)
{
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 40; ++k) {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
    }
    return sum;
}

struct Oversampler {
    int factor = 8;
    std::vector<float> taps;  // (factor - 1) phases of PeakTaps
    explicit Oversampler(double rate)
    {
        factor = std::max(8, int(std::ceil(192000.0 / rate - 1e-9)));
        const double beta = 9.0;
        taps.resize(size_t(factor - 1) * PeakTaps);
        for (int q = 1; q < factor; ++q) {
            float* h = &taps[size_t(q - 1) * PeakTaps];
            double sum = 0.0;
            for (int m = 0; m < PeakTaps; ++m) {
                double d = double(m - (PeakHalf - 1)) - double(q) / factor;
                double r = d / (PeakHalf + 0.5);
                double window = BesselI0(beta * std::sqrt(std::max(0.0, 1.0 - r * r))) / BesselI0(beta);
                double v = std::sin(Pi * d) / (Pi * d) * window;
                h[m] = float(v);
                sum += v;
            }
            for (int m = 0; m < PeakTaps; ++m) h[m] = float(h[m] / sum);
        }
    }
};

// Largest magnitude of one channel's waveform, between the samples included
// (silence before the first sample and after the last). Eight intervals at a
// time, each phase for all eight together (that loop vectorises). Intervals
// whose samples around them all stay 12 dB under the sample peak are skipped:
// a crest that high over every sample near it needs content at the very top
// of the band, which sound does not have.
double ChannelTruePeak(const Oversampler& o, const float* x, size_t frames, int channel)
{
    constexpr size_t Group = 8;
    const size_t groups = (frames + Group - 1) / Group;
    std::vector<float> s(groups * Group + PeakTaps, 0.0f);  // the channel, with silence around it
    float peak = 0.0f;
    for (size_t i = 0; i < frames; ++i) {
        s[PeakHalf - 1 + i] = x[2 * i + channel];
        peak = std::max(peak, std::fabs(x[2 * i + channel]));
    }
    const float screen = peak * 0.25f;
    for (size_t g = 0; g < groups; ++g) {
        const float* w = &s[g * Group];  // w[m + j] is tap m of the interval after sample g * Group + j
        float near = 0.0f;
        for (size_t j = PeakHalf - 3; j < PeakHalf + Group + 1; ++j) near = std::max(near, std::fabs(w[j]));
        if (near < screen) continue;
        for (int q = 0; q < o.factor - 1; ++q) {
            const float* h = &o.taps[size_t(q) * PeakTaps];
            float sum[Group] = {};
            for (int m = 0; m < PeakTaps; ++m)
                for (size_t j = 0; j < Group; ++j) sum[j] += h[m] * w[m + j];
            for (size_t j = 0; j < Group; ++j) peak = std::max(peak, std::fabs(sum[j]));
        }
    }
    return peak;
}

Biquad Butterworth(double hertz, double q, double rate, int highPass)
{
    const double k = std::tan(Pi * hertz / rate), a0 = 1.0 + k / q + k * k;
    const double a1 = 2.0 * (k * k - 1.0) / a0, a2 = (1.0 - k / q + k * k) / a0;
    if (highPass) return {1.0 / a0, -2.0 / a0, 1.0 / a0, a1, a2};
    return {k * k / a0, 2.0 * k * k / a0, k * k / a0, a1, a2};
}

// A fourth-order Butterworth band: two sections a side; a side at 0 Hz or past
// half the rate is left out.
struct Band {
    Biquad stage[4];
    int count = 0;
    Band(double rate, double lowHz, double highHz)
    {
        const double q[2] = {0.54119610, 1.30656296};
        for (int i = 0; i < 2; ++i) {
            if (lowHz > 0.0 && lowHz < 0.49 * rate) stage[count++] = Butterworth(lowHz, q[i], rate, 1);
            if (highHz > 0.0 && highHz < 0.49 * rate) stage[count++] = Butterworth(highHz, q[i], rate, 0);
        }
    }
    double Run(double x)
    {
        for (int i = 0; i < count; ++i) x = stage[i].Run(x);
        return x;
    }
};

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
    double sum[2] = {}, squares[2] = {}, cross = 0.0, peak = 0.0;
    for (size_t i = 0; i < frames; ++i) {
        for (int c = 0; c < 2; ++c) {
            double v = x[2 * i + c];
            sum[c] += v;
            squares[c] += v * v;
            peak = std::max(peak, std::fabs(v));
        }
        cross += double(x[2 * i]) * x[2 * i + 1];
    }
    const Oversampler oversampler(rate);
    const double truePeak = std::max(ChannelTruePeak(oversampler, x, frames, 0), ChannelTruePeak(oversampler, x, frames, 1));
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

double BandLevelDb(const float* x, size_t frames, double rate, double lowHz, double highHz)
{
    if (!x || frames == 0 || !RateIsValid(rate)) return Silence;
    Band band(rate, lowHz, highHz);
    double sum = 0.0;
    for (size_t i = 0; i < frames; ++i) {
        double y = band.Run(0.5 * (double(x[2 * i]) + x[2 * i + 1]));
        sum += y * y;
    }
    return sum > 0.0 ? 10.0 * std::log10(sum / double(frames)) : Silence;
}

std::vector<double> OnsetStrength(const float* x, size_t frames, double rate)
{
    std::vector<double> strength;
    if (!x || !RateIsValid(rate)) return strength;
    // Each band's level is taken over a window that holds a couple of its waves.
    constexpr int Bands = 4, RiseMs = 10;
    const double edges[Bands + 1] = {0.0, 200.0, 1000.0, 5000.0, 0.0};
    const size_t windowMs[Bands] = {10, 4, 2, 2};
    const size_t hops = size_t(double(frames) * 1000.0 / rate);
    auto frameAt = [&](size_t ms) { return std::min(frames, size_t(std::llround(double(ms) * rate * 0.001))); };
    strength.assign(hops, 0.0);
    for (int b = 0; b < Bands; ++b) {
        Band band(rate, edges[b], edges[b + 1]);
        std::vector<double> prefix(hops + 1, 0.0);  // the band's power summed up to each millisecond
        for (size_t j = 0; j < hops; ++j) {
            double sum = 0.0;
            for (size_t i = frameAt(j); i < frameAt(j + 1); ++i) {
                double y = band.Run(double(x[2 * i]) + x[2 * i + 1]);
                sum += y * y;
            }
            prefix[j + 1] = prefix[j] + sum;
        }
        const size_t w = windowMs[b];
        if (hops < w) continue;
        double loudest = 0.0;
        for (size_t j = 0; j + w <= hops; ++j) loudest = std::max(loudest, prefix[j + w] - prefix[j]);
        auto level = [&](size_t j) { return 10.0 * std::log10(prefix[j + w] - prefix[j] + loudest * 1e-5 + 1e-30); };
        for (size_t j = RiseMs; j + w <= hops; ++j) strength[j] += std::max(0.0, level(j) - level(j - RiseMs));
    }
    return strength;
}

namespace {

// In-place radix-2 FFT of `n` (a power of two) complex values.
void Fft(std::vector<double>& re, std::vector<double>& im)
{
    const size_t n = re.size();
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(re[i], re[j]), std::swap(im[i], im[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        const double step = -2.0 * Pi / double(len);
        for (size_t i = 0; i < n; i += len)
            for (size_t k = 0; k < len / 2; ++k) {
                const double wr = std::cos(step * double(k)), wi = std::sin(step * double(k));
                const size_t a = i + k, b = a + len / 2;
                const double xr = re[b] * wr - im[b] * wi, xi = re[b] * wi + im[b] * wr;
                re[b] = re[a] - xr, im[b] = im[a] - xi;
                re[a] += xr, im[a] += xi;
            }
    }
}

} // namespace

std::vector<double> SpectralFlux(const float* x, size_t frames, double rate)
{
    std::vector<double> flux;
    if (!x || !RateIsValid(rate)) return flux;
    constexpr size_t Size = 1024;
    const size_t hops = size_t(double(frames) * 100.0 / rate), bins = std::min(Size / 2, size_t(16000.0 * Size / rate));
    std::vector<double> re(Size), im(Size), last(bins, 0.0), now(bins);
    flux.assign(hops, 0.0);
    for (size_t h = 0; h < hops; ++h) {
        const long centre = long(std::llround(double(h) * rate * 0.01));
        for (size_t i = 0; i < Size; ++i) {
            const long at = centre - long(Size / 2) + long(i);
            const double v = at >= 0 && size_t(at) < frames ? 0.5 * (double(x[2 * at]) + x[2 * at + 1]) : 0.0;
            re[i] = v * (0.5 - 0.5 * std::cos(2.0 * Pi * double(i) / Size));
            im[i] = 0.0;
        }
        Fft(re, im);
        double sum = 0.0;
        for (size_t k = 0; k < bins; ++k) {
            now[k] = std::log10(1.0 + 1000.0 * std::sqrt(re[k] * re[k] + im[k] * im[k]) / Size);
            sum += std::max(0.0, now[k] - last[k]);
        }
        flux[h] = h ? sum : 0.0;
        last.swap(now);
    }
    return flux;
}

double EventOnsetRatio(const std::vector<double>& series, double step, double event, double near)
{
    if (!(step > 0.0) || !(event >= 0.0)) return 0.0;
    const long at = long(std::lround(event / step)), from = long(std::lround((event - 0.5) / step)),
               to = long(std::lround((event + 0.25) / step)), n = long(series.size());
    if (from < 1 || to + 1 >= n) return 0.0;
    double own = 0.0, rival = 0.0;
    for (long i = from; i <= to; ++i) {
        const double v = series[size_t(i)];
        if (std::fabs(double(i - at) * step) <= near + 1e-9) own = std::max(own, v);
        else if (v >= series[size_t(i - 1)] && v >= series[size_t(i + 1)]) rival = std::max(rival, v);
    }
    return rival > 0.0 ? own / rival : own > 0.0 ? 1e9 : 0.0;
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
