// The sound figures against known signals: the K-weighting of the loudness
// standard, the EBU meter test signals, peaks between samples (and ffmpeg's
// reading of them, when ffmpeg is there), DC, correlation, onsets, band levels,
// and input they refuse.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <fstream>
#include <vector>

#include "tools/soundcheck/sound_figures.h"
#include "tools/soundcheck/wav_reader.h"

namespace {

constexpr double Pi = 3.14159265358979323846;

// Stereo sine stretches: {seconds, dBFS, hertz} one after another, both channels alike.
struct Stretch {
    double seconds, db, hertz;
};
std::vector<float> Sines(std::initializer_list<Stretch> stretches, double rate = 48000.0)
{
    std::vector<float> s;
    for (const Stretch& st : stretches) {
        double a = std::pow(10.0, st.db / 20.0);
        size_t n = size_t(st.seconds * rate);
        for (size_t i = 0; i < n; ++i) {
            float v = float(a * std::sin(2.0 * Pi * st.hertz * double(i) / rate));
            s.push_back(v);
            s.push_back(v);
        }
    }
    return s;
}

std::string Le(uint32_t v, int bytes)
{
    std::string s;
    for (int i = 0; i < bytes; ++i) s += char(v >> (8 * i));
    return s;
}

// A WAV file's bytes: format 1 (PCM) or 3 (float).
std::string Wav(int format, int channels, int bits, int rate, const std::string& data)
{
    return "RIFF" + Le(36 + uint32_t(data.size()), 4) + "WAVEfmt " + Le(16, 4) + Le(format, 2) + Le(channels, 2) +
           Le(rate, 4) + Le(rate * channels * bits / 8, 4) + Le(channels * bits / 8, 2) + Le(bits, 2) + "data" +
           Le(uint32_t(data.size()), 4) + data;
}

std::string FloatWav(const std::vector<float>& interleaved, int rate)
{
    std::string data;
    for (float v : interleaved) {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        data += Le(bits, 4);
    }
    return Wav(3, 2, 32, rate, data);
}

// ffmpeg's true peak of a file in dBTP (its ebur128 meter), or NaN when it cannot tell.
double FfmpegTruePeakDb(const std::string& path)
{
    std::string command = "ffmpeg -nostdin -nostats -hide_banner -loglevel error -i '" + path +
                          "' -af ebur128=peak=true:metadata=1,ametadata=mode=print:key=lavfi.r128.true_peak:file=- "
                          "-f null - 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return NAN;
    std::string output;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);  // to the end
    if (pclose(pipe) != 0) return NAN;
    const std::string key = "lavfi.r128.true_peak=";
    size_t at = output.rfind(key);
    if (at == std::string::npos) return NAN;
    double linear = std::atof(output.c_str() + at + key.size());
    return linear > 0.0 ? 20.0 * std::log10(linear) : NAN;
}

} // namespace

TEST(SoundFigures, KWeightingMatchesTheStandardsCoefficientsAt48k)
{
    double shelf[5], high[5];
    KWeightingCoefficients(48000.0, shelf, high);
    const double shelfRef[5] = {1.53512485958697, -2.69169618940638, 1.19839281085285, -1.69065929318241,
                                0.73248077421585};
    const double highRef[5] = {1.0, -2.0, 1.0, -1.99004745483398, 0.99007225036621};
    for (int i = 0; i < 5; ++i) {
        EXPECT_NEAR(shelf[i], shelfRef[i], 1e-8) << "shelf " << i;
        EXPECT_NEAR(high[i], highRef[i], 1e-8) << "high-pass " << i;
    }
}

TEST(SoundFigures, MeterTestSignalsReadTheirLoudnessAndRange)
{
    // The EBU meter test signals: 1 kHz stereo sines; a step of 10 dB gives a range of 10 LU.
    struct Case {
        const char* name;
        std::vector<float> sound;
        double lufs, range;
    } cases[] = {
        {"-23 dBFS", Sines({{20.0, -23.0, 1000.0}}), -23.0, 0.0},
        {"-33 dBFS", Sines({{20.0, -33.0, 1000.0}}), -33.0, 0.0},
        // Both halves pass the relative gate: the mean of their powers.
        {"-20 then -30 dBFS", Sines({{20.0, -20.0, 1000.0}, {20.0, -30.0, 1000.0}}), -22.59, 10.0},
        {"-20 then -15 dBFS", Sines({{20.0, -20.0, 1000.0}, {20.0, -15.0, 1000.0}}), -16.82, 5.0},
        // The quiet ends fall under the relative gate and leave the loudness alone.
        {"-40 -23 -40 dBFS", Sines({{10.0, -40.0, 1000.0}, {20.0, -23.0, 1000.0}, {10.0, -40.0, 1000.0}}), -23.0, -1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SoundFigures f;
        ASSERT_EQ(MeasureSound(c.sound.data(), c.sound.size() / 2, 48000.0, &f), 1);
        EXPECT_NEAR(f.LoudnessLufs, c.lufs, 0.1);
        if (c.range >= 0.0) {
            EXPECT_NEAR(f.LoudnessRangeLu, c.range, 0.3);
        }
    }
}

TEST(SoundFigures, PeaksDcAndCorrelation)
{
    const size_t n = 44100;
    struct Case {
        const char* name;
        float (*left)(size_t), (*right)(size_t);
        double samplePeak, truePeak, dcLeft, correlation;
    } cases[] = {
        // A quarter-rate sine sampled 45 degrees off its crests: the true peak lies 3 dB over the samples.
        {"quarter-rate sine", [](size_t i) { return float(0.5 * std::sin(Pi * (0.5 * double(i) + 0.25))); },
         [](size_t i) { return float(0.5 * std::sin(Pi * (0.5 * double(i) + 0.25))); }, -9.03, -6.02, 0.0, 1.0},
        // Whole cycles, so neither end of the sound jumps (a jump rings over its peak).
        {"opposite sides", [](size_t i) { return float(0.5 * std::sin(2.0 * Pi * 100.0 * double(i) / 44100.0)); },
         [](size_t i) { return float(-0.5 * std::sin(2.0 * Pi * 100.0 * double(i) / 44100.0)); }, -6.02, -6.02, 0.0,
         -1.0},
        {"offset left, silent right",
         [](size_t i) { return 0.25f + float(0.1 * std::sin(2.0 * Pi * 50.0 * double(i) / 44100.0)); },
         [](size_t) { return 0.0f; }, -9.12, -9.12, 0.25, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> s(2 * n);
        for (size_t i = 0; i < n; ++i) s[2 * i] = c.left(i), s[2 * i + 1] = c.right(i);
        SoundFigures f;
        ASSERT_EQ(MeasureSound(s.data(), n, 44100.0, &f), 1);
        EXPECT_NEAR(f.SamplePeakDb, c.samplePeak, 0.05);
        EXPECT_NEAR(f.TruePeakDb, c.truePeak, 0.15);
        EXPECT_NEAR(f.DcLeft, c.dcLeft, 1e-3);
        EXPECT_NEAR(f.DcRight, 0.0, 1e-3);
        EXPECT_NEAR(f.Correlation, c.correlation, 1e-3);
    }
}

TEST(SoundFigures, TruePeakReadsAsFfmpegsMeter)
{
    // Signals whose crests lie between their samples, faded in and out (a jump
    // at either end would ring over the crest). ffmpeg reads its true peak to
    // 1/1000 of full scale, about 0.02 dB here.
    if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0) GTEST_SKIP() << "no ffmpeg";
    struct Case {
        const char* name;
        int rate;
        double (*at)(double t);
        int between;  // the crest lies between the samples by design (3 dB for the sine)
    } cases[] = {
        {"quarter-rate sine", 44100, [](double t) { return 0.5 * std::sin(Pi * (0.5 * t * 44100.0 + 0.25)); }, 1},
        {"band-limited square", 44100,
         [](double t) {
             double v = 0.0;
             for (int k = 1; k < 20; k += 2) v += std::sin(2.0 * Pi * 1000.0 * k * t) / k;
             return 0.55 * v;
         }, 0},
        {"bright chord", 44100,
         [](double t) {
             return 0.22 * (std::sin(2.0 * Pi * 3000.0 * t) + std::sin(2.0 * Pi * 7100.0 * t + 1.0) +
                            std::sin(2.0 * Pi * 11300.0 * t + 2.0) + std::sin(2.0 * Pi * 15700.0 * t + 0.5));
         }, 0},
        {"band-limited square at 48 kHz", 48000,
         [](double t) {
             double v = 0.0;
             for (int k = 1; k < 23; k += 2) v += std::sin(2.0 * Pi * 1000.0 * k * t + 0.3 * k) / k;
             return 0.5 * v;
         }, 0},
    };
    const std::string dir = testing::TempDir();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t frames = size_t(c.rate);
        std::vector<float> s(2 * frames);
        for (size_t i = 0; i < frames; ++i) {
            double t = double(i) / c.rate, edge = std::min(1.0, std::min(t, 1.0 - t) / 0.1);
            s[2 * i] = s[2 * i + 1] = float(c.at(t) * (0.5 - 0.5 * std::cos(Pi * edge)));
        }
        const std::string path = dir + "/true-peak.wav";
        std::ofstream(path, std::ios::binary) << FloatWav(s, c.rate);
        SoundFigures f;
        ASSERT_EQ(MeasureSound(s.data(), frames, c.rate, &f), 1);
        const double reference = FfmpegTruePeakDb(path);
        ASSERT_FALSE(std::isnan(reference)) << "ffmpeg gave no true peak";
        if (c.between) {
            EXPECT_NEAR(f.TruePeakDb, f.SamplePeakDb + 3.01, 0.05) << "the crest lies between the samples";
        }
        EXPECT_NEAR(f.TruePeakDb, reference, 0.1);
        std::remove(path.c_str());
    }
}

TEST(SoundFigures, BandLevelsAndOnsetStrength)
{
    // Two sines a decade apart: each band holds its own (a sine of amplitude a
    // has the power a^2 / 2); then a quiet hum with two hits, the second louder,
    // and the onset strength peaks at each hit, higher at the louder.
    const double rate = 44100.0;
    std::vector<float> s(size_t(rate) * 2);
    for (size_t i = 0; i < s.size() / 2; ++i)
        s[2 * i] = s[2 * i + 1] = float(0.5 * std::sin(2.0 * Pi * 500.0 * i / rate) + 0.05 * std::sin(2.0 * Pi * 5000.0 * i / rate));
    EXPECT_NEAR(BandLevelDb(s.data(), s.size() / 2, rate, 250.0, 1000.0), 20.0 * std::log10(0.5) - 3.01, 0.3);
    EXPECT_NEAR(BandLevelDb(s.data(), s.size() / 2, rate, 2500.0, 10000.0), 20.0 * std::log10(0.05) - 3.01, 0.3);
    EXPECT_LT(BandLevelDb(s.data(), s.size() / 2, rate, 10000.0, 20000.0), 20.0 * std::log10(0.05) - 15.0);

    const double hits[] = {0.6, 1.7};
    const double loudness[] = {0.1, 0.6};
    std::vector<float> h(size_t(2.5 * rate) * 2);
    uint32_t noise = 7;
    for (size_t i = 0; i < h.size() / 2; ++i) {
        double t = double(i) / rate, v = 0.01 * std::sin(2.0 * Pi * 110.0 * t);
        for (int k = 0; k < 2; ++k)
            if (t >= hits[k]) {
                noise = noise * 1664525u + 1013904223u;
                v += loudness[k] * std::exp(-(t - hits[k]) / 0.08) *
                     (0.5 * (double(noise >> 8) / 8388608.0 - 1.0) + std::sin(2.0 * Pi * 60.0 * (t - hits[k])));
            }
        h[2 * i] = h[2 * i + 1] = float(v);
    }
    std::vector<double> strength = OnsetStrength(h.data(), h.size() / 2, rate);
    ASSERT_EQ(strength.size(), size_t(2500));
    size_t peaks[2];
    for (int k = 0; k < 2; ++k) {
        size_t from = size_t(hits[k] * 1000.0) - 300, best = from;
        for (size_t i = from; i < from + 600; ++i)
            if (strength[i] > strength[best]) best = i;
        peaks[k] = best;
        EXPECT_NEAR(double(best) * 0.001, hits[k], 0.004) << "hit " << k;
    }
    EXPECT_GT(strength[peaks[1]], strength[peaks[0]]) << "the louder hit is the stronger onset";
}

TEST(SoundFigures, EventOnsetRatioWeighsTheHitAgainstItsLeadIn)
{
    // A hit at 1.0 s after a lead-in 107 ms earlier (a sixteenth at 140 bpm),
    // over a quiet hum. Both meters give the hit over the lead-in: clear of it
    // when the lead-in is quiet, not clear when it is as loud (the hit rises out
    // of the lead-in's tail), well under 1 when the lead-in is the louder.
    const double rate = 44100.0, hit = 1.0, leadIn = hit - 0.107;
    struct Case {
        double lead, low, high;
    } cases[] = {{0.02, 1.5, 1e10}, {0.3, 0.4, 1.3}, {0.9, 0.1, 0.5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lead);
        std::vector<float> s(size_t(1.6 * rate) * 2);
        uint32_t noise = 3;
        for (size_t i = 0; i < s.size() / 2; ++i) {
            double t = double(i) / rate, v = 0.01 * std::sin(2.0 * Pi * 110.0 * t);
            const double starts[] = {leadIn, hit}, levels[] = {c.lead, 0.3};
            for (int k = 0; k < 2; ++k)
                if (t >= starts[k]) {
                    noise = noise * 1664525u + 1013904223u;
                    v += levels[k] * std::exp(-(t - starts[k]) / 0.04) * (double(noise >> 8) / 8388608.0 - 1.0);
                }
            s[2 * i] = s[2 * i + 1] = float(v);
        }
        const std::vector<double> strength = OnsetStrength(s.data(), s.size() / 2, rate);
        const std::vector<double> flux = SpectralFlux(s.data(), s.size() / 2, rate);
        ASSERT_EQ(flux.size(), size_t(160));
        for (double ratio : {EventOnsetRatio(strength, 0.001, hit, 0.02), EventOnsetRatio(flux, 0.01, hit, 0.02)}) {
            EXPECT_GE(ratio, c.low);
            EXPECT_LE(ratio, c.high);
        }
    }
    // The window must fit the series; a lone rise has no rival.
    const std::vector<double> lone = {0, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(EventOnsetRatio(lone, 0.1, 0.4, 0.02), 0.0) << "starts before the series";
    EXPECT_EQ(EventOnsetRatio(lone, 0.1, 1.5, 0.02), 0.0) << "ends after it";
    EXPECT_EQ(EventOnsetRatio(lone, 0.1, 0.0, 0.02), 0.0);
    EXPECT_EQ(EventOnsetRatio({}, 0.01, 1.0, 0.02), 0.0);
    std::vector<double> longer(lone);
    longer.insert(longer.begin(), 4, 0.0);  // the rise now at 0.8 s
    EXPECT_EQ(EventOnsetRatio(longer, 0.1, 0.8, 0.02), 1e9);
    EXPECT_TRUE(SpectralFlux(nullptr, 10, 44100.0).empty());
}

TEST(SoundFigures, OnsetsAreFoundAtTheStartOfEachHit)
{
    // Decaying noise bursts over a quiet hum: each burst is one onset, within a
    // couple of milliseconds of its start; the hum and the decays are none.
    const double rate = 44100.0;
    const double hits[] = {0.5, 1.25, 1.7, 2.9};
    std::vector<float> s(size_t(3.5 * rate) * 2);
    uint32_t noise = 1;
    for (size_t i = 0; i < s.size() / 2; ++i) {
        double t = double(i) / rate, v = 0.01 * std::sin(2.0 * Pi * 220.0 * t);
        for (double h : hits)
            if (t >= h) {
                noise = noise * 1664525u + 1013904223u;
                v += 0.5 * std::exp(-(t - h) / 0.05) * (double(noise >> 8) / 8388608.0 - 1.0);
            }
        s[2 * i] = s[2 * i + 1] = float(v);
    }
    std::vector<double> onsets = StrongOnsets(s.data(), s.size() / 2, rate);
    ASSERT_EQ(onsets.size(), std::size(hits));
    for (size_t k = 0; k < onsets.size(); ++k) EXPECT_NEAR(onsets[k], hits[k], 0.003) << "hit " << k;
}

TEST(SoundFigures, BadInputGivesZeroOrAClearError)
{
    SoundFigures f;
    float one[2] = {0.5f, 0.5f};
    EXPECT_EQ(MeasureSound(nullptr, 10, 44100.0, &f), 0);
    EXPECT_EQ(MeasureSound(one, 0, 44100.0, &f), 0);
    EXPECT_EQ(MeasureSound(one, 1, 10.0, &f), 0);
    EXPECT_EQ(f.LoudnessLufs, 0.0);
    EXPECT_EQ(MeasureSound(one, 1, 44100.0, nullptr), 0);
    EXPECT_TRUE(StrongOnsets(nullptr, 10, 44100.0).empty());
    // A frame too short for any loudness block measures, and reads as silence.
    ASSERT_EQ(MeasureSound(one, 1, 44100.0, &f), 1);
    EXPECT_LT(f.LoudnessLufs, -150.0);

    const std::string dir = testing::TempDir();
    struct Case {
        const char* name;
        std::string bytes, error;
    } cases[] = {
        {"missing.wav", "", "cannot read"},
        {"text.wav", "hello, not a sound", "not a RIFF WAVE file"},
        {"nodata.wav", std::string("RIFF\x04\0\0\0WAVE", 12), "no format or data chunk"},
        {"eightbit.wav",
         std::string("RIFF\x28\0\0\0WAVEfmt \x10\0\0\0\x01\0\x01\0\x44\xac\0\0\x44\xac\0\0\x01\0\x08\0data\x04\0\0\0abcd", 48),
         "unsupported format"},
        {"nan.wav",
         std::string("RIFF\x2c\0\0\0WAVEfmt \x10\0\0\0\x03\0\x01\0\x44\xac\0\0\x10\xb1\x02\0\x04\0\x20\0data\x08\0\0\0"
                     "\0\0\0\0\0\0\xc0\x7f", 52),
         "not a number (NaN or infinite) at 0.000023 s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir + "/" + c.name;
        std::remove(path.c_str());
        if (!c.bytes.empty()) std::ofstream(path, std::ios::binary) << c.bytes;
        std::vector<float> sound;
        int rate = 0;
        std::string error;
        EXPECT_EQ(ReadWavFile(path, &sound, &rate, &error), 0);
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}

TEST(SoundFigures, WavFilesReadInEveryFormat)
{
    // 16-bit stereo and 32-bit float mono of the same two frames.
    const std::string dir = testing::TempDir();
    auto le = Le;
    auto wav = [&](int format, int channels, int bits, const std::string& data) { return Wav(format, channels, bits, 22050, data); };
    float half = 0.5f, quarter = -0.25f;
    uint32_t h, q;
    std::memcpy(&h, &half, 4);
    std::memcpy(&q, &quarter, 4);
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<float> expected;
    } cases[] = {
        {"pcm16.wav", wav(1, 2, 16, le(16384, 2) + le(uint16_t(-8192), 2) + le(0, 2) + le(32767, 2)),
         {0.5f, -0.25f, 0.0f, 32767.0f / 32768.0f}},
        {"float-mono.wav", wav(3, 1, 32, le(h, 4) + le(q, 4)), {0.5f, 0.5f, -0.25f, -0.25f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir + "/" + c.name;
        std::ofstream(path, std::ios::binary) << c.bytes;
        std::vector<float> sound;
        int rate = 0;
        std::string error;
        ASSERT_EQ(ReadWavFile(path, &sound, &rate, &error), 1) << error;
        EXPECT_EQ(rate, 22050);
        EXPECT_EQ(sound, c.expected);
    }
}
