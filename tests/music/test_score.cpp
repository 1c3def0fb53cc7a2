// Score compiler: note names, lengths, positions, repeats and patterns to events;
// errors name their line and column.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "music_test_util.h"
#include "synth/patch.h"
#include "tools/tunewriter/score.h"

namespace {

// Flattened copy of a TuneNote's four values, so that whole channels can be compared with one
// EXPECT_EQ.
struct N {
    int32_t Tick, Length, Note, Velocity;
};

// Copies each note of the channel in the order the compiler stored it, so expected lists must
// follow that order, not a sorted one.
std::vector<N> Notes(const TuneChannel& c)
{
    std::vector<N> out;
    for (const TuneNote& n : c.Notes) out.push_back({n.Tick, n.Length, n.Note, n.Velocity});
    return out;
}

// Lets EXPECT_EQ compare two std::vector<N> element by element.
bool operator==(const N& a, const N& b)
{
    return a.Tick == b.Tick && a.Length == b.Length && a.Note == b.Note && a.Velocity == b.Velocity;
}

// Lets gtest print both vectors when a case fails, as {tick,length,note,velocity}.
std::ostream& operator<<(std::ostream& o, const N& n)
{
    return o << "{" << n.Tick << "," << n.Length << "," << n.Note << "," << n.Velocity << "}";
}

// At 96 ticks a quarter, a bare note lasts a quarter (96), /8 lasts 48, and a dotted /8 lasts 72;
// C4 is note 60 and the default velocity is 100.
TEST(Score, NotesOfAChannelBody)
{
    struct Case {
        const char* Body;
        std::vector<N> Expected;
    } cases[] = {
        {"C4 D4/8 E4/8.", {{0, 96, 60, 100}, {96, 48, 62, 100}, {144, 72, 64, 100}}},
        {"F#3/8t Bb2:10 C-1/16 G9/2+/8 n61/1 c#4/4..",
         {{0, 32, 54, 100}, {32, 10, 46, 100}, {42, 24, 0, 100}, {66, 240, 127, 100}, {306, 384, 61, 100}, {690, 168, 61, 100}}},
        {"l/8 v90 c4 e4v70 r g4 r/4 a4", {{0, 48, 60, 90}, {48, 48, 64, 70}, {144, 48, 67, 90}, {288, 48, 69, 90}}},
        {"<C4 E4v50 G4>/2v80 D4", {{0, 192, 60, 80}, {0, 192, 64, 50}, {0, 192, 67, 80}, {192, 96, 62, 100}}},
        {"(C4/8 (D4/8)x2)x2 E4",
         {{0, 48, 60, 100}, {48, 48, 62, 100}, {96, 48, 62, 100}, {144, 48, 60, 100}, {192, 48, 62, 100}, {240, 48, 62, 100}, {288, 96, 64, 100}}},
        {"gate 50 C4 ( gate 25 D4 ) E4", {{0, 48, 60, 100}, {96, 24, 62, 100}, {192, 48, 64, 100}}},
        {"tr 12 C4 transpose -24 C4", {{0, 96, 72, 100}, {96, 96, 48, 100}}},
        {"@2 C4 @2:3 D4 @1:2+12 E4 @t10 F4", {{384, 96, 60, 100}, {576, 96, 62, 100}, {108, 96, 64, 100}, {10, 96, 65, 100}}},
        {"C4/2 C4/2 | D4/1 | r/1 |", {{0, 192, 60, 100}, {192, 192, 60, 100}, {384, 384, 62, 100}}},
        {"r/4 play up x2 tr 2\nE4",
         {{96, 192, 62, 50}, {288, 192, 64, 50}, {480, 192, 62, 50}, {672, 192, 64, 50}, {864, 96, 64, 100}}},
    };
    // Each case runs on its own compile; only the last case uses the pattern "up", but it is
    // defined in every one.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Body);
        // In the last case, "play up x2 tr 2" plays the pattern twice, two tones up: C4 becomes 62
        // and D4 becomes 64 at velocity 50. The E4 after it is 64 again, at tick 864 = 96 + 4 ×
        // 192.
        std::string text = "pattern up\n v50 C4/2 D4/2 |\nend\nchannel 0\n" + std::string(c.Body) + "\nend\n";
        TuneSource s;
        std::string error;
        // The second argument is the directory that file names in the score are read from; the
        // header test below passes a real one.
        ASSERT_EQ(CompileScore(text, "", &s, &error), 1) << error;
        EXPECT_EQ(Notes(s.Channels[0]), c.Expected);
    }
}

// Editors may begin a UTF-8 score with a byte-order mark: the same score; one
// anywhere else is still an unknown statement.
TEST(Score, ByteOrderMarkBeginsAScore)
{
    // These three bytes are the UTF-8 byte-order mark.
    const std::string bom = "\xEF\xBB\xBF", text = "channel 0\n C4/4 D4/4\nend\n";
    TuneSource plain, marked, inside;
    std::string error;
    ASSERT_EQ(CompileScore(text, "", &plain, &error), 1) << error;
    ASSERT_EQ(CompileScore(bom + text, "", &marked, &error), 1) << error;
    EXPECT_EQ(Notes(marked.Channels[0]), Notes(plain.Channels[0]));
    // The same mark after the channel block must make the compile fail (0).
    EXPECT_EQ(CompileScore(text + bom + "\n", "", &inside, &error), 0);
}

TEST(Score, HeaderAndChannelSettings)
{
    // patchmap "patches.bin" below is resolved against this directory, so the two-byte file must
    // exist before compiling.
    std::string dir = testing::TempDir() + "/score_header";
    std::filesystem::create_directories(dir);
    std::ofstream(dir + "/patches.bin", std::ios::binary) << "PM";
    std::string text =
        "ticks 48\ntime 3/4\ntempo 140\ntempo 120 @3\ntempo 500000us @t7\nlast @4\n"
        "globals hex 01 ff\nglobals hex 7\npatchmap \"patches.bin\"\nspeech \"hi \\\"there\\\"\"\nspeech \"noel\"\n"
        "channel 4\n prog 5 cc 7 100 bend -8192 C4 bend 8191 prog 6 cc 1 3\nend\n"
        "channel 4 # a second block starts at 0 again\n r/8 E4/8\nend\n";
    TuneSource s;
    std::string error;
    ASSERT_EQ(CompileScore(text, dir, &s, &error), 1) << error;
    EXPECT_EQ(s.TicksPerQuarter, 48);
    ASSERT_EQ(s.Tempos.size(), 3u);
    EXPECT_EQ(s.Tempos[0].Tick, 0);
    // 60,000,000 / 140 = 428571.43, stored as a whole number of microseconds: 428571.
    EXPECT_EQ(s.Tempos[0].MicrosPerQuarter, 428571u);
    EXPECT_EQ(s.Tempos[0].Numerator, 3);
    EXPECT_EQ(s.Tempos[0].Denominator, 4);
    // In 3/4 at 48 ticks per quarter, a bar is 144 ticks, and bar 3 begins after two bars: 288.
    EXPECT_EQ(s.Tempos[1].Tick, 288);  // bar 3 of 3/4 at 48 ticks per quarter
    EXPECT_EQ(s.Tempos[1].MicrosPerQuarter, 500000u);
    EXPECT_EQ(s.Tempos[2].Tick, 7);
    // "last @4" is the start of bar 4: 3 × 144 = 432.
    EXPECT_EQ(s.LastTick, 432);
    // The two globals lines append to each other: 01 ff, then 7.
    EXPECT_EQ(s.Globals, (std::vector<uint8_t>{1, 0xFF, 7}));
    EXPECT_EQ(s.PatchMap, (std::vector<uint8_t>{'P', 'M'}));
    EXPECT_EQ(s.SpeechTexts, (std::vector<std::string>{"hi \"there\"", "noel"}));
    const TuneChannel& c = s.Channels[4];
    // The first block holds C4 at 0 for a quarter (48). The second block restarts at 0, so r/8
    // puts E4 at 24 for 24 ticks.
    EXPECT_EQ(Notes(c), (std::vector<N>{{0, 48, 60, 100}, {24, 24, 64, 100}}));
    ASSERT_EQ(c.Programs.size(), 2u);
    // "prog 6" comes after the quarter-note C4, so it lands on tick 48.
    EXPECT_EQ(c.Programs[1].Tick, 48);
    EXPECT_EQ(c.Programs[1].Value, 6);
    ASSERT_EQ(c.Bends.size(), 2u);
    // Bends are stored offset by 8192: -8192 becomes 0 and 8191 becomes 16383.
    EXPECT_EQ(c.Bends[0].Value, 0);
    EXPECT_EQ(c.Bends[1].Value, 16383);
    // Controller numbers 1..7 are stored at index number − 1: cc 7 goes to Controllers[6] and cc 1
    // goes to Controllers[0].
    ASSERT_EQ(c.Controllers[6].size(), 1u);
    EXPECT_EQ(c.Controllers[6][0].Value, 100);
    ASSERT_EQ(c.Controllers[0].size(), 1u);
    EXPECT_EQ(c.Controllers[0][0].Tick, 48);
}

TEST(Score, PatchesAndGlobalsByName)
{
    std::string text =
        "patch 2 bass cutoff=800 osc1.wave=sine ampEnv.attack=0.5 filterMode=highpass\n"
        "patch 0 lead volume=0.5\nglobal reverbLevel=0.3 delayTimeLeft=0.25\n";
    TuneSource s;
    std::string error;
    ASSERT_EQ(CompileScore(text, "", &s, &error), 1) << error;
    static SynthPatch patches[SYNTH_MAX_PATCHES];
    // Programs 0 and 2 are named, so the map covers programs 0 to 2, three patches. Program 1 gets
    // the default patch.
    ASSERT_EQ(SynthReadPatchMap(s.PatchMap.data(), s.PatchMap.size(), patches), 3);
    SynthPatch bass, plain;
    SynthPresetPatch(SYNTH_PRESET_BASS, &bass);
    SynthDefaultPatch(&plain);
    EXPECT_FLOAT_EQ(patches[2].cutoff, 800.0f);
    EXPECT_EQ(patches[2].osc[1].wave, SYNTH_WAVE_SINE);
    EXPECT_FLOAT_EQ(patches[2].ampEnv.attack, 0.5f);
    EXPECT_EQ(patches[2].filterMode, SYNTH_FILTER_HIGHPASS);
    // A value the patch line does not name keeps the preset's value.
    EXPECT_FLOAT_EQ(patches[2].resonance, bass.resonance);  // the rest from the preset
    EXPECT_FLOAT_EQ(patches[0].volume, 0.5f);
    EXPECT_FLOAT_EQ(patches[1].cutoff, plain.cutoff);        // unnamed programs: default patch
    SynthGlobals g;
    ASSERT_EQ(SynthReadGlobals(s.Globals.data(), s.Globals.size(), &g), 1);
    EXPECT_FLOAT_EQ(g.reverbLevel, 0.3f);
    EXPECT_FLOAT_EQ(g.delayTimeLeft, 0.25f);

    // Each of these texts must fail, and the message must contain the given words.
    struct Case {
        const char* Text;
        const char* Error;
    } errors[] = {
        {"patch 0 tuba", "unknown preset \"tuba\""},
        {"patch 0 lead sparkle=1", "unknown patch parameter \"sparkle\""},
        {"patch 0 lead osc0.wave=square", "unknown wave"},
        {"patch 0 lead cutoff=high", "expected a number"},
        {"patch 128 lead", "patch program 128 out of range"},
        {"global reverb=1", "expected globalName=value"},
        {"patch 0 lead\npatchmap hex 01", "cannot be mixed"},
    };
    for (const Case& c : errors) {
        SCOPED_TRACE(c.Text);
        // s and error are reused from the success above; the check is only on the return value and
        // the message.
        EXPECT_EQ(CompileScore(c.Text, "", &s, &error), 0);
        EXPECT_NE(error.find(c.Error), std::string::npos) << error;
    }
}

// The default meter is 4/4, so bar 5 starts at 16 quarters (16 × 96 = 1536) and bar 9 at 32
// quarters.
TEST(Score, AnchorsLandTheirPositionsOnTheirTimes)
{
    // Stretches of different lengths and a tempo after the last anchor; each
    // anchored position must fall on its time within a microsecond.
    const char* text = "ticks 96\nanchor @5 7.000s\nanchor @9 14.0s\nanchor @9:2+17 14.77s\nanchor @9:3 15.2s\n"
                       "tempo 140 @9:3\n";
    TuneSource s;
    std::string error;
    ASSERT_EQ(CompileScore(text, "", &s, &error), 1) << error;
    std::vector<TuneTempo> tempos = s.Tempos;
    std::sort(tempos.begin(), tempos.end(), [](const TuneTempo& a, const TuneTempo& b) { return a.Tick < b.Tick; });
    // There are five tempo entries: tick 0 up to bar 5, one for each of the three stretches that
    // follow, and the explicit 140 at bar 9 beat 3, which replaces the last stretch's own tempo.
    ASSERT_EQ(tempos.size(), 5u);
    // Walks the sorted tempos, adding each stretch's ticks × microseconds a quarter / 96, starting
    // from 500000 µs. A tempo at exactly the asked tick is not entered, because it only governs
    // what comes after.
    auto seconds = [&](int64_t tick) {
        double t = 0.0, us = 500000.0;
        int64_t at = 0;
        for (const TuneTempo& e : tempos) {
            if (e.Tick >= tick) break;
            t += double(e.Tick - at) * us * 1e-6 / 96;
            at = e.Tick;
            us = e.MicrosPerQuarter;
        }
        return t + double(tick - at) * us * 1e-6 / 96;
    };
    struct Mark {
        int64_t tick;
        double seconds;
    } marks[] = {{16 * 96, 7.0}, {32 * 96, 14.0}, {33 * 96 + 17, 14.77}, {34 * 96, 15.2}};
    for (const Mark& m : marks) EXPECT_NEAR(seconds(m.tick), m.seconds, 1e-6) << "tick " << m.tick;
    EXPECT_EQ(tempos[0].Tick, 0);
    // 7 s over 16 quarters is 7,000,000 / 16 = 437500 µs a quarter.
    EXPECT_EQ(tempos[0].MicrosPerQuarter, 437500u);  // 7 s over 16 quarters
    // Bar 9 beat 3 is 32 × 96 + 2 × 96 = 34 × 96 = 3264.
    EXPECT_EQ(tempos[4].Tick, 34 * 96);
    EXPECT_EQ(tempos[4].MicrosPerQuarter, 428571u);
}

TEST(Score, RampsGlideAndStillLandTheirAnchors)
{
    // Bar 5 at 7 s (137.14 bpm), then a change at bar 5 that glides over a bar
    // into the tempo that lands bar 9 at 14.5 s, and a tempo after the last
    // anchor that glides over half a bar: equal steps, one a sixteenth, every
    // anchor on its time within the rounding to whole microseconds a quarter.
    const char* text = "ticks 96\nanchor @5 7.000s ramp /1\nanchor @9 14.5s\ntempo 150 @9 ramp /2\n";
    TuneSource s;
    std::string error;
    ASSERT_EQ(CompileScore(text, "", &s, &error), 1) << error;
    std::vector<TuneTempo> t = s.Tempos;
    std::sort(t.begin(), t.end(), [](const TuneTempo& a, const TuneTempo& b) { return a.Tick < b.Tick; });
    // 0; 16 glide steps from bar 5 and the tempo after them; 8 steps from bar 9 and 150 itself.
    ASSERT_EQ(t.size(), 1u + 16u + 1u + 8u + 1u);
    double seconds = 0.0;
    int64_t at = 0;
    double us = 500000.0;
    // Adds the time from the previous tempo change up to tick at the tempo in force, then moves
    // the start point.
    auto advance = [&](int64_t tick) {
        seconds += double(tick - at) * us * 1e-6 / 96;
        at = tick;
    };
    for (size_t i = 0; i < t.size(); ++i) {
        advance(t[i].Tick);
        us = t[i].MicrosPerQuarter;
        // Only the two anchored ticks, 1536 and 3072, must land on their times.
        if (t[i].Tick == 16 * 96 || t[i].Tick == 32 * 96) {
            EXPECT_NEAR(seconds, t[i].Tick == 16 * 96 ? 7.0 : 14.5, 1e-5) << "tick " << t[i].Tick;
        }
    }
    EXPECT_EQ(t[1].Tick, 16 * 96);
    // t[1]..t[16] are the steps from bar 5. t[17], at bar 6 (16 × 24 = 384 ticks later), is the
    // tempo that holds until bar 9.
    EXPECT_EQ(t[17].Tick, 20 * 96) << "the glide ends a bar after the anchor";
    EXPECT_EQ(t[18].Tick, 32 * 96);
    EXPECT_EQ(t.back().Tick, 34 * 96);
    // 150 bpm is 60,000,000 / 150 = 400000 µs a quarter.
    EXPECT_EQ(t.back().MicrosPerQuarter, 400000u);
    // Equal steps in beats per minute: slower and slower into bar 9's tempo, then faster to 150.
    auto bpm = [&](size_t i) { return 60e6 / t[i].MicrosPerQuarter; };
    // The comparison includes bpm(17) − bpm(16), so the settled tempo continues the same even
    // step.
    for (size_t i = 1; i < 17; ++i) EXPECT_NEAR(bpm(i + 1) - bpm(i), bpm(2) - bpm(1), 0.01) << "step " << i;
    EXPECT_LT(bpm(17), bpm(0));
    // From t[17] to 150 there are 9 intervals: the 8 steps from bar 9 plus 150 itself. Each must
    // be a ninth of the total change.
    for (size_t i = 18; i + 1 < t.size(); ++i) EXPECT_NEAR(bpm(i + 1) - bpm(i), (150.0 - bpm(17)) / 9.0, 0.01) << "step " << i;
}

// Messages carry line:column. In the first case, C4/2 (192 ticks) plus a quarter D4 (96) is 288
// ticks into bar 1 at the '|' in column 10.
TEST(Score, ErrorsNameTheirPlace)
{
    struct Case {
        const char* Text;
        const char* Error;
    } cases[] = {
        {"channel 0\n C4/2 D4 |\nend", "2:10: bar check: 288 ticks into bar 1"},
        {"channel 16\nend", "1:9: channel 16 out of range"},
        {"channel 0\n H4\nend", "2:2: unknown word \"H4\""},
        {"channel 0\n C\nend", "needs an octave"},
        {"channel 0\n C4/5\nend", "note value /5 is not a whole number of ticks"},
        {"channel 0\n C4/4x\nend", "unexpected \"x\""},
        {"channel 0\n play nothing\nend", "no pattern \"nothing\""},
        {"channel 0\n C4\n", "1:1: channel without end"},
        {"pattern a\n play a\nend\nchannel 0\n play a\nend", "nested too deep"},
        {"tempo fast", "1:7: tempo \"fast\""},
        {"channel 0\n tr 100 C4\nend", "transposed out of range (160)"},
        {"channel 0\n (C4\nend", "unclosed '('"},
        {"channel 0\n <C4 E4\nend", "unclosed '<'"},
        {"pattern p\n @2 C4\nend\nchannel 0\n play p\nend", "positions are not allowed inside patterns"},
        {"bogus 1", "1:1: unknown statement \"bogus\""},
        {"channel 0\n cc 8 1\nend", "controller 8 out of range 1..7"},
        {"speech \"open", "unterminated string"},
        {"globals \"no-such-file.bin\"", "cannot read"},
        {"globals hex 1ff", "expected a hex byte"},
        {"time 4", "time takes a meter"},
        {"anchor @3 2.0s\nanchor @2 3.0s", "2:8: anchor @2 is not after the previous anchor"},
        {"tempo 140 @2\nanchor @3 4.0s", "a tempo change lies in the stretch that anchor @3 times"},
        {"anchor @3 4.0", "1:11: anchor time \"4.0\": expected seconds"},
        {"anchor @3 90000s", "needs a tempo out of range"},
        {"anchor @3", "anchor takes a position and a time"},
        {"anchor @3 4.0s ramp /1 /2", "ramp takes one length, at the end of the line"},
        {"anchor @3 4.0s ramp x\nanchor @4 5.0s", "expected a length"},
        {"anchor @3 4.0s ramp /1\nanchor @3:3 5.0s", "the ramp is longer than the stretch to anchor @3:3"},
        {"anchor @3 4.0s ramp /1", "the last anchor has no stretch to ramp into"},
        {"tempo 140 @1 ramp /1\nanchor @3 4.0s", "a tempo change lies in the stretch"},
        {"tempo 140 @3 ramp /1\ntempo 120 @3:3", "a tempo change lies in the ramp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Text);
        TuneSource s;
        std::string error;
        EXPECT_EQ(CompileScore(c.Text, "", &s, &error), 0);
        EXPECT_NE(error.find(c.Error), std::string::npos) << error;
    }
}

// Each case starts from one valid note on channel 0, so only the change it makes can cause
// WriteTune to return 0.
TEST(TuneWriter, RefusesEventsTheFormatCannotCarry)
{
    struct Case {
        const char* Name;
        void (*Change)(TuneSource*);
        const char* Error;
    } cases[] = {
        {"controllers without notes", [](TuneSource* s) { s->Channels[2].Programs = {{0, 3}}; }, "channel 2 has program changes"},
        {"two programs at one tick", [](TuneSource* s) { s->Channels[0].Programs = {{5, 1}, {5, 2}}; }, "two events at tick 5"},
        {"two tempos at one tick", [](TuneSource* s) { s->Tempos = {{0, 500000, 4, 4, 0}, {0, 400000, 4, 4, 0}}; }, "two tempo events"},
        {"gap of 2^24 ticks", [](TuneSource* s) { s->Channels[0].Notes.push_back({(1 << 24) + 10, 1, 60, 1}); }, "gap of 16777216 ticks"},
        {"note 128", [](TuneSource* s) { s->Channels[0].Notes[0].Note = 128; }, "note number 128"},
        {"velocity 0", [](TuneSource* s) { s->Channels[0].Notes[0].Velocity = 0; }, "velocity 0"},
        {"bend 16384", [](TuneSource* s) { s->Channels[0].Bends = {{0, 16384}}; }, "bend value 16384"},
        {"globals too large", [](TuneSource* s) { s->Globals.resize(16385); }, "globals larger"},
        {"speech too large", [](TuneSource* s) { s->SpeechTexts.assign(2, std::string(5000, 'a')); }, "8192 bytes"},
        {"chord too large for a tick", [](TuneSource* s) {
             // 1900 notes all at tick 0; note numbers cycle through 0..127 and repeat.
             for (int i = 0; i < 1900; i++) s->Channels[0].Notes.push_back({0, 1, i % 128, 1});
         }, "too many for one tick"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TuneSource s;
        s.Channels[0].Notes = {{0, 10, 60, 100}};
        c.Change(&s);
        std::vector<uint8_t> bytes;
        std::string error;
        EXPECT_EQ(WriteTune(s, &bytes, &error), 0);
        EXPECT_NE(error.find(c.Error), std::string::npos) << error;
    }
}

// The example of the score format's README compiles, loads and plays to its end.
TEST_F(MusicTest, ExampleScorePlays)
{
    std::vector<uint8_t> tune;
    std::string error;
    // LoadTuneOrScore accepts a compiled tune or a score and yields the tune bytes that LoadMusic
    // takes.
    ASSERT_EQ(LoadTuneOrScore(MUSIC_EXAMPLE_SCORE, &tune, &error), 1) << error;
    ASSERT_EQ(LoadMusic(tune.data(), tune.size()), 1);
    PlayMusic(0);
    // Pulls up to 20000 blocks of 4096 frames and stops as soon as playback ends, so the test
    // stays bounded even if the tune never finishes.
    for (int i = 0; i < 20000 && IsMusicPlaying(); i++) PullFrames(4096);
    EXPECT_EQ(IsMusicPlaying(), 0);
    // The ticks were collected by the fixture's MIDI listener, which records every tick the player
    // sends.
    EXPECT_GT(RecordedTicks().size(), 10u);
}

}  // namespace
