// The embedded tune: it loads, lasts over two minutes, its tempo glides, its hits
// fall on the show's music-timed events (in its tempo map, in the eye flashes and in
// the sound, each the strongest onset around it), channel 7 rests and plays by turns,
// it breaks down and lifts, it loops without a tick or a gap, and the mix is mastered. The
// tune is rendered once through the offline output.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "assets/assets.h"
#include "engine/music/tune_player.h"
#include "engine/music/tune_player_state.h"
#include "platform/byte_order.h"
#include "platform/clock.h"
#include "platform/audio_output.h"
#include "tools/soundcheck/sound_figures.h"

namespace {

constexpr int SampleRate = 44100;
constexpr int Block = 256;                       // frames between two VU readings
constexpr float FlashLevel = 1.4637069702148438f;  // channel 5 level that flashes the eyes
// The music-timed events of the show and the hit written for each: bars 5, 9, 13,
// 17 (the face), 21 and 25 (the hands), then beats 2-4 of the break in bar 28.
struct Hit {
    double event;
    int bar, beat;
};
constexpr Hit Hits[] = {{7.0, 5, 1},   {14.0, 9, 1},  {20.7, 13, 1}, {27.6, 17, 1}, {34.4, 21, 1},
                        {41.2, 25, 1}, {46.5, 28, 2}, {47.0, 28, 3}, {47.5, 28, 4}};

int32_t ReadInt(const unsigned char* p) { return int32_t(ReadLe32(p)); }

// The tune's tempo map, read from its global events.
struct TempoMap {
    int ticksPerQuarter = 96;
    std::vector<int64_t> ticks;
    std::vector<double> micros;
    TempoMap()
    {
        const unsigned char* tune = AssetStart(AssetTune);
        ticksPerQuarter = ReadInt(tune);
        int32_t count = ReadInt(tune + 8);
        const unsigned char* planes = tune + 12;
        int64_t tick = 0;
        for (int32_t i = 0; i < count; ++i) {
            tick += planes[i] | planes[count + i] << 8 | planes[2 * count + i] << 16;
            ticks.push_back(tick);
            micros.push_back(ReadInt(planes + 3 * count + 4 * i));
        }
    }
    double Seconds(int64_t tick) const
    {
        double seconds = 0.0, us = 500000.0;
        int64_t at = 0;
        for (size_t i = 0; i < ticks.size() && ticks[i] < tick; ++i) {
            seconds += double(ticks[i] - at) * us * 1e-6 / ticksPerQuarter;
            at = ticks[i];
            us = micros[i];
        }
        return seconds + double(tick - at) * us * 1e-6 / ticksPerQuarter;
    }
};

const TempoMap& Map()
{
    static const TempoMap map;
    return map;
}

// Seconds from the start to beat `beat` (1..4, or 5 for the next bar line) of bar `bar` (1..).
double At(int bar, int beat = 1) { return Map().Seconds(int64_t((bar - 1) * 4 + (beat - 1)) * Map().ticksPerQuarter); }

// What the render recorded, one entry per block (the time is the block's end).
struct Trace {
    int loaded = 0;
    double endSeconds = 0.0;                   // when the player stopped
    std::vector<float> vu5, vu7, peak;
    std::vector<double> sumSquares;
    std::vector<float> sound;                  // interleaved stereo
    double Time(size_t i) const { return double((i + 1) * Block) / SampleRate; }
};

const Trace& RenderTune()
{
    static Trace t;
    static int done = 0;
    if (done) return t;
    done = 1;
    ClockUseVirtual(1);
    AudioOutputSelect(AUDIO_OUTPUT_OFFLINE);
    t.loaded = LoadMusic(AssetStart(AssetTune), size_t(AssetLength(AssetTune)));
    if (t.loaded) {
        PlayMusic(0);
        std::vector<float> buffer(2 * Block);
        const size_t limit = size_t(600) * SampleRate / Block;  // ten minutes at most
        while (IsMusicPlaying() && t.vu5.size() < limit) {
            if (AudioOutputPull(buffer.data(), Block) != Block) break;
            float l, r, peak = 0.0f;
            double sum = 0.0;
            for (float v : buffer) {
                peak = std::max(peak, std::fabs(v));
                sum += double(v) * v;
            }
            t.sound.insert(t.sound.end(), buffer.begin(), buffer.end());
            t.peak.push_back(peak);
            t.sumSquares.push_back(sum);
            GetMusicChannelVU(5, &l, &r);
            t.vu5.push_back(std::max(l, r));
            GetMusicChannelVU(7, &l, &r);
            t.vu7.push_back(std::max(l, r));
        }
        t.endSeconds = t.vu5.empty() ? 0.0 : t.Time(t.vu5.size() - 1);
    }
    CloseMusic();
    ClockUseVirtual(0);
    return t;
}

// Times at which channel 5 rises to the flash level.
std::vector<double> FlashTimes(const Trace& t)
{
    std::vector<double> times;
    for (size_t i = 0; i < t.vu5.size(); ++i)
        if (t.vu5[i] >= FlashLevel && (i == 0 || t.vu5[i - 1] < FlashLevel)) times.push_back(t.Time(i));
    return times;
}

TEST(TuneAsset, LoadsWithANaturalTempoMapAndTheShowsLayout)
{
    const unsigned char* tune = AssetStart(AssetTune);
    ASSERT_GT(AssetLength(AssetTune), 12);
    EXPECT_EQ(ReadInt(tune), 96) << "ticks per quarter";
    ASSERT_FALSE(Map().ticks.empty());
    EXPECT_EQ(Map().ticks[0], 0) << "the tempo is set from the start";
    // Phrases may breathe and the break may broaden, but the tune stays near 140,
    // and it glides: no step of over 1 %, but into the break, whose one-beat
    // stretches between its anchored hits leave no room for a glide.
    const int64_t breakTick = int64_t(27 * 4 + 1) * Map().ticksPerQuarter;  // bar 28, beat 2
    for (size_t i = 0; i < Map().micros.size(); ++i) {
        double bpm = 60e6 / Map().micros[i];
        EXPECT_GE(bpm, 118.0) << "tempo event " << i;
        EXPECT_LE(bpm, 150.0) << "tempo event " << i;
        if (i > 0 && Map().ticks[i] != breakTick) {
            EXPECT_LE(std::fabs(Map().micros[i] / Map().micros[i - 1] - 1.0), 0.01) << "a tempo stair at tick " << Map().ticks[i];
        }
    }
    ClockUseVirtual(1);
    AudioOutputSelect(AUDIO_OUTPUT_OFFLINE);
    ASSERT_EQ(LoadMusic(tune, size_t(AssetLength(AssetTune))), 1);
    int withNotes = 0;
    for (const ChannelHeader& c : TunePlayer.Channels) withNotes += c.Notes.Count > 0;
    EXPECT_EQ(withNotes, 10);
    EXPECT_GT(TunePlayer.Channels[5].Notes.Count, 0) << "the snare drives the eyes";
    EXPECT_GT(TunePlayer.Channels[7].Notes.Count, 0) << "channel 7 drives the effect intensity";
    EXPECT_GE(Map().Seconds(TunePlayer.LastTick), 120.0);
    CloseMusic();
    ClockUseVirtual(0);
}

TEST(TuneAsset, PlaysForOverTwoMinutesThenStops)
{
    const Trace& t = RenderTune();
    ASSERT_EQ(t.loaded, 1);
    EXPECT_GE(t.endSeconds, 120.0);
    EXPECT_LT(t.endSeconds, 600.0) << "the tune must end so that the intro restarts it";
}

TEST(TuneAsset, SnareFlashesTheEyesInEveryPhraseAfterTheOpening)
{
    const Trace& t = RenderTune();
    ASSERT_EQ(t.loaded, 1);
    std::vector<double> flashes = FlashTimes(t);
    EXPECT_TRUE(flashes.empty() || flashes.front() >= At(5) - 0.03) << "the opening is quiet";
    for (int p = 1; At(4 * p + 5) <= t.endSeconds + 1e-6; ++p) {
        double from = At(4 * p + 1), to = At(4 * p + 5);
        int count = 0;
        for (double f : flashes) count += f >= from && f < to;
        EXPECT_GT(count, 0) << "no flash in bars " << 4 * p + 1 << "-" << 4 * p + 4;
    }
}

TEST(TuneAsset, HitsFallOnTheShowsEvents)
{
    const Trace& t = RenderTune();
    ASSERT_EQ(t.loaded, 1);
    std::vector<double> flashes = FlashTimes(t);
    for (const Hit& h : Hits) {
        double at = At(h.bar, h.beat);
        EXPECT_NEAR(at, h.event, 0.0046) << "bar " << h.bar << " beat " << h.beat << " is more than a tick off its event";
        int found = 0;
        for (double f : flashes) found |= std::fabs(f - at) < 0.02;
        EXPECT_TRUE(found) << "no flash at bar " << h.bar << " beat " << h.beat;
    }
    // The break: nothing flashes between the last note of the theme and the first hit.
    for (double f : flashes) EXPECT_FALSE(f > At(28, 1) + 0.05 && f < At(28, 2) - 0.02) << f;
}

TEST(TuneAsset, StrongOnsetsOfTheSoundLandOnTheShowsEvents)
{
    // A strong onset on each event, and none stronger from 500 ms before it to
    // 250 ms after: the eye must not take an earlier hit for the change.
    const Trace& t = RenderTune();
    ASSERT_EQ(t.loaded, 1);
    std::vector<double> onsets = StrongOnsets(t.sound.data(), t.sound.size() / 2, SampleRate);
    std::vector<double> strength = OnsetStrength(t.sound.data(), t.sound.size() / 2, SampleRate);
    for (const Hit& h : Hits) {
        double nearest = 1e9;
        for (double o : onsets)
            if (std::fabs(o - h.event) < std::fabs(nearest - h.event)) nearest = o;
        EXPECT_NEAR(nearest, h.event, 0.010) << "the hit of the event at " << h.event << " s";
        const size_t ms = size_t(std::lround(h.event * 1000.0));
        ASSERT_LT(ms + 250, strength.size());
        size_t strongest = ms - 500;
        for (size_t i = ms - 500; i <= ms + 250; ++i)
            if (strength[i] > strength[strongest]) strongest = i;
        EXPECT_NEAR(double(strongest) * 0.001, h.event, 0.010)
            << "around the event at " << h.event << " s the strongest onset is at " << double(strongest) * 0.001 << " s";
    }
}

TEST(TuneAsset, HandsAccentsStandClearOfTheirLeadIns)
{
    // The hands come in on bars 21 and 25: there the hit must be half as strong
    // again as anything else from 500 ms before to 250 ms after, by two meters
    // that hear differently (band rises every millisecond, spectral flux every 10 ms).
    const Trace& t = RenderTune();
    ASSERT_EQ(t.loaded, 1);
    const size_t frames = t.sound.size() / 2;
    const std::vector<double> strength = OnsetStrength(t.sound.data(), frames, SampleRate);
    const std::vector<double> flux = SpectralFlux(t.sound.data(), frames, SampleRate);
    for (double event : {34.4, 41.2}) {
        EXPECT_GE(EventOnsetRatio(strength, 0.001, event, 0.02), 1.5) << "band rises at " << event << " s";
        EXPECT_GE(EventOnsetRatio(flux, 0.01, event, 0.02), 1.5) << "spectral flux at " << event << " s";
    }
}

TEST(TuneAsset, LoopsWithoutATickOrAGap)
{
    // The intro restarts the tune cold when it ends: the end must have died away,
    // so that no step across the loop is larger than the quiet opening's own; but
    // it must lead into the restart, not leave a hole: across the loop, at most
    // 200 ms with every 10 ms under -60 dBFS (a frame or two more pass before the
    // intro restarts the tune, 250 ms in all).
    const Trace& t = RenderTune();
    ASSERT_EQ(t.loaded, 1);
    const size_t frames = t.sound.size() / 2, tail = SampleRate / 20;
    ASSERT_GT(frames, size_t(SampleRate) * 10);
    float last = 0.0f;
    for (size_t i = 2 * (frames - tail); i < t.sound.size(); ++i) last = std::max(last, std::fabs(t.sound[i]));
    EXPECT_LT(20.0 * std::log10(last + 1e-12), -60.0) << "the last 50 ms";
    const size_t hop = SampleRate / 100;
    auto quiet = [&](size_t from) {  // frames from..from + hop all under -60 dBFS
        for (size_t i = 2 * from; i < 2 * (from + hop); ++i)
            if (std::fabs(t.sound[i]) >= 0.001f) return false;
        return true;
    };
    size_t hops = 0;
    for (size_t end = frames; end >= hop && quiet(end - hop); end -= hop) ++hops;
    for (size_t from = 0; from + hop <= frames && quiet(from); from += hop) ++hops;
    EXPECT_LE(hops * 10, 200u) << "ms under -60 dBFS across the loop";
    auto step = [&](size_t from, size_t to) {  // largest sample step between frames from..to
        float largest = 0.0f;
        for (size_t i = from + 1; i < to; ++i)
            for (int c = 0; c < 2; ++c) largest = std::max(largest, std::fabs(t.sound[2 * i + c] - t.sound[2 * i - 2 + c]));
        return largest;
    };
    const float opening = step(0, size_t(At(5) * SampleRate) - SampleRate / 20);
    float loop = std::max(step(frames - tail, frames), step(0, tail));
    for (int c = 0; c < 2; ++c) loop = std::max(loop, std::fabs(t.sound[size_t(c)] - t.sound[2 * (frames - 1) + size_t(c)]));
    EXPECT_GT(opening, 0.0f);
    EXPECT_LE(loop, opening) << "a tick where the tune starts again";
}

TEST(TuneAsset, BreaksDownAfterTheGreetingsStart)
{
    // From bar 29 on the beat must not run unbroken: somewhere four bars or more
    // at least 6 LU under the four bars on either side of them.
    const Trace& t = RenderTune();
    ASSERT_EQ(t.loaded, 1);
    // Bars fromBar..toBar gated as the meter gates them: their 400 ms blocks (one every
    // 100 ms) above -70 LUFS and less than 10 LU under their mean.
    const std::vector<double> blocks = LoudnessSeries(t.sound.data(), t.sound.size() / 2, SampleRate, 0.4);
    auto lufs = [&](int fromBar, int toBar) {
        std::vector<double> powers;
        for (size_t i = 0; i < blocks.size(); ++i)
            if (double(i) * 0.1 >= At(fromBar) && double(i) * 0.1 + 0.4 <= At(toBar + 1) && blocks[i] > -70.0)
                powers.push_back(std::pow(10.0, (blocks[i] + 0.691) / 10.0));
        double mean = 0.0, kept = 0.0;
        for (double p : powers) mean += p / double(powers.size());
        int count = 0;
        for (double p : powers)
            if (p > mean * 0.1) kept += p, ++count;
        return count ? -0.691 + 10.0 * std::log10(kept / count) : -200.0;
    };
    double deepest = -100.0;
    int at = 0, length = 0;
    for (int bars = 4; bars <= 8; ++bars)
        for (int bar = 33; At(bar + bars + 4) <= t.endSeconds; ++bar) {
            double dip = std::min(lufs(bar - 4, bar - 1), lufs(bar + bars, bar + bars + 3)) - lufs(bar, bar + bars - 1);
            if (dip > deepest) deepest = dip, at = bar, length = bars;
        }
    EXPECT_GE(deepest, 6.0) << "the deepest stretch: " << length << " bars from bar " << at;
}

TEST(TuneAsset, MixIsMastered)
{
    // No DC, a true peak under -1 dB, about -14 LUFS with real contrast between
    // the sections (a loudness range of 7 LU), a stereo image wider than a
    // near-mono mix, and a top octave (10-20 kHz) 12 dB under the presence band
    // (1.25-2.5 kHz): hats and cymbals that shimmer without fizzing.
    const Trace& t = RenderTune();
    ASSERT_EQ(t.loaded, 1);
    SoundFigures f;
    ASSERT_EQ(MeasureSound(t.sound.data(), t.sound.size() / 2, SampleRate, &f), 1);
    EXPECT_LT(std::fabs(f.DcLeft), 0.002);
    EXPECT_LT(std::fabs(f.DcRight), 0.002);
    EXPECT_LE(f.TruePeakDb, -1.0);
    EXPECT_NEAR(f.LoudnessLufs, -14.0, 1.0);
    EXPECT_GE(f.LoudnessRangeLu, 7.0);
    EXPECT_LT(f.Correlation, 0.9);
    EXPECT_GT(f.Correlation, 0.5) << "the mix must still hold together in mono";
    const size_t frames = t.sound.size() / 2;
    EXPECT_LE(BandLevelDb(t.sound.data(), frames, SampleRate, 10000.0, 20000.0),
              BandLevelDb(t.sound.data(), frames, SampleRate, 1250.0, 2500.0) - 12.0);
}

TEST(TuneAsset, ChannelSevenRestsAndPlaysByTurns)
{
    const Trace& t = RenderTune();
    ASSERT_EQ(t.loaded, 1);
    // Per whole bar: silent when every reading is exactly 0, playing when every beat has a reading above 0.
    int bars = 0;
    while (At(bars + 2) <= t.endSeconds + 1e-6) ++bars;
    std::vector<int> state(bars + 1, 0);  // 1 silent, 2 playing, 0 mixed
    for (int bar = 1; bar <= bars; ++bar) {
        int silent = 1, beatsOn = 0;
        for (int beat = 1; beat <= 4; ++beat) {
            int on = 0;
            for (size_t i = 0; i < t.vu7.size(); ++i) {
                if (t.Time(i) < At(bar, beat) || t.Time(i) >= At(bar, beat + 1)) continue;
                if (t.vu7[i] != 0.0f) silent = 0, on = 1;
            }
            beatsOn += on;
        }
        state[bar] = silent ? 1 : beatsOn == 4 ? 2 : 0;
    }
    // Stretches of at least four bars, counted after the opening.
    int silentRuns = 0, playingRuns = 0;
    for (int bar = 9; bar <= bars;) {
        int end = bar;
        while (end <= bars && state[end] == state[bar]) ++end;
        if (end - bar >= 4) {
            silentRuns += state[bar] == 1;
            playingRuns += state[bar] == 2;
        }
        bar = end;
    }
    EXPECT_GE(silentRuns, 2) << "the effect must calm down between the arpeggio's sections";
    EXPECT_GE(playingRuns, 2);
    for (int bar = 1; bar <= 4; ++bar) EXPECT_EQ(state[bar], 1) << "the opening has no arpeggio";
}

TEST(TuneAsset, MixStaysInsideFullScaleAndBuildsUp)
{
    const Trace& t = RenderTune();
    ASSERT_EQ(t.loaded, 1);
    float peak = 0.0f;
    for (float p : t.peak) peak = std::max(peak, p);
    EXPECT_LT(peak, 1.0f) << "a sample clips";
    EXPECT_GT(peak, 0.5f) << "the mix is far too quiet";
    // Loudness in dB full scale over a stretch of bars.
    auto rms = [&](int fromBar, int toBar) {
        double sum = 0.0;
        size_t n = 0;
        for (size_t i = 0; i < t.sumSquares.size(); ++i)
            if (t.Time(i) > At(fromBar) && t.Time(i) <= At(toBar + 1)) sum += t.sumSquares[i], n += 2 * Block;
        return n ? 10.0 * std::log10(sum / double(n) + 1e-20) : -200.0;
    };
    double opening = rms(1, 4), full = rms(29, 44);
    EXPECT_GT(full, -24.0);
    EXPECT_LT(full, -10.0);
    EXPECT_GT(full - opening, 3.0) << "the opening should be quieter than the full arrangement";
}

} // namespace
