// The sound figures against known signals: the K-weighting of the loudness
// standard, the EBU meter test signals, peaks between samples, DC, correlation,
// onsets, and input they refuse.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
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
    auto le = [](uint32_t v, int bytes) {
        std::string s;
        for (int i = 0; i < bytes; ++i) s += char(v >> (8 * i));
        return s;
    };
    auto wav = [&](int format, int channels, int bits, const std::string& data) {
        return "RIFF" + le(36 + uint32_t(data.size()), 4) + "WAVEfmt " + le(16, 4) + le(format, 2) + le(channels, 2) +
               le(22050, 4) + le(22050 * channels * bits / 8, 4) + le(channels * bits / 8, 2) + le(bits, 2) + "data" +
               le(uint32_t(data.size()), 4) + data;
    };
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
