// Synthesizer behaviour: pitch, envelopes, VU, MIDI parsing, rendering modes.
#include "synth_fixture.h"

#include <cmath>
#include <cstring>

#include "synth/effects.h"
#include "synth/voice.h"
#include "tools/soundcheck/sound_figures.h"

namespace {

// Frequency from the upward zero crossings of one side, interpolated between samples.
double MeasureFrequency(const std::vector<float>& stereo, int skipFrames)
{
    double first = -1.0, last = -1.0;
    int crossings = 0;
    for (size_t i = size_t(skipFrames) + 1; i < stereo.size() / 2; ++i) {
        float a = stereo[2 * (i - 1)], b = stereo[2 * i];
        if (a < 0.0f && b >= 0.0f) {
            double t = double(i - 1) + a / double(a - b);
            if (first < 0.0) first = t;
            last = t;
            ++crossings;
        }
    }
    if (crossings < 2) return 0.0;
    return (crossings - 1) / (last - first) * 44100.0;
}

double NoteFrequency(double note) { return 440.0 * std::pow(2.0, (note - 69.0) / 12.0); }

} // namespace

TEST(SynthPitch, NotesSoundAtTheirFrequency)
{
    struct Case {
        int wave;
        int note;
        float transpose, detune;
        int bend;  // 14-bit, 8192 = none
        double expectedNote;
    } cases[] = {
        {SYNTH_WAVE_SINE, 69, 0, 0, 8192, 69.0},
        {SYNTH_WAVE_SAW, 57, 0, 0, 8192, 57.0},
        {SYNTH_WAVE_TRIANGLE, 81, 0, 0, 8192, 81.0},
        {SYNTH_WAVE_PULSE, 60, 0, 0, 8192, 60.0},
        {SYNTH_WAVE_SINE, 45, 12.0f, 50.0f, 8192, 57.5},       // transpose and detune
        {SYNTH_WAVE_SAW, 60, 0, 0, 16383, 60.0 + 2.0 * 8191.0 / 8192.0},  // full bend up, range 2
        {SYNTH_WAVE_SINE, 72, 0, 0, 0, 70.0},                  // full bend down
    };
    for (const Case& c : cases) {
        SynthPatch p = PlainPatch(c.wave);
        p.osc[0].transpose = c.transpose;
        p.osc[0].detune = c.detune;
        p.bendRange = 2.0f;
        TestSynth t({p});
        t.Midi({0xE0, c.bend & 127, c.bend >> 7, 0x90, c.note, 100});
        std::vector<float> s = t.Render(44100);
        double f = MeasureFrequency(s, 2205);
        double want = NoteFrequency(c.expectedNote);
        EXPECT_NEAR(f, want, want * 0.002) << "wave " << c.wave << " note " << c.note;
    }
}

TEST(SynthPitch, PitchEnvelopeStartsHighAndSettles)
{
    SynthPatch p = PlainPatch(SYNTH_WAVE_SINE);
    p.pitchEnvAmount = 24.0f;
    p.pitchEnvDecay = 0.02f;
    TestSynth t({p});
    t.Midi({0x90, 45, 127});
    std::vector<float> s = t.Render(22050);
    std::vector<float> head(s.begin(), s.begin() + 2 * 441);  // first 10 ms
    EXPECT_GT(MeasureFrequency(head, 0), NoteFrequency(45) * 1.8);
    EXPECT_NEAR(MeasureFrequency(s, 11025), NoteFrequency(45), NoteFrequency(45) * 0.003);
}

TEST(SynthPitch, PitchFollowsChangesWhileANoteSounds)
{
    // The voice keeps its increments while the pitch holds still; a change that
    // arrives mid-note must still move it.
    SynthPatch plain = PlainPatch(SYNTH_WAVE_SINE);
    plain.bendRange = 2.0f;
    SynthPatch octaveUp = plain;
    octaveUp.osc[0].transpose = 12.0f;
    struct Case {
        const char* what;
        std::initializer_list<int> change;
        double expectedNote;
    } cases[] = {
        {"full bend up", {0xE0, 127, 127}, 57.0 + 2.0 * 8191.0 / 8192.0},
        {"retrigger under a program an octave up", {0xC0, 1, 0x90, 57, 100}, 69.0},
    };
    for (const Case& c : cases) {
        TestSynth t({plain, octaveUp});
        t.Midi({0x90, 57, 100});
        EXPECT_NEAR(MeasureFrequency(t.Render(22050), 2205), NoteFrequency(57), NoteFrequency(57) * 0.002) << c.what;
        t.Midi(c.change);
        double want = NoteFrequency(c.expectedNote);
        EXPECT_NEAR(MeasureFrequency(t.Render(22050), 2205), want, want * 0.002) << c.what;
    }
}

TEST(SynthFilter, ModesPassAndStopTheRightTones)
{
    // Sine tones two octaves and more either side of a 1 kHz cutoff (note 43 ~ 98 Hz, 83 ~ 988 Hz, 123 ~ 9.96 kHz).
    auto levelOf = [](int mode, int note) {
        SynthPatch p = PlainPatch(SYNTH_WAVE_SINE);
        p.filterMode = mode;
        p.cutoff = 1000.0f;
        p.resonance = 0.0f;
        p.keyTrack = 0.0f;
        p.filterEnvAmount = 0.0f;
        TestSynth t({p});
        t.Midi({0x90, note, 127});
        return PeakOf(t.Render(22050), 2 * 11025);
    };
    float open = levelOf(SYNTH_FILTER_OFF, 83);
    EXPECT_GT(levelOf(SYNTH_FILTER_LOWPASS, 43), 0.9f * open);
    EXPECT_LT(levelOf(SYNTH_FILTER_LOWPASS, 123), 0.03f * open);
    EXPECT_GT(levelOf(SYNTH_FILTER_HIGHPASS, 123), 0.9f * open);
    EXPECT_LT(levelOf(SYNTH_FILTER_HIGHPASS, 43), 0.03f * open);
    float centre = levelOf(SYNTH_FILTER_BANDPASS, 83);
    EXPECT_GT(centre, 0.3f * open);
    EXPECT_LT(levelOf(SYNTH_FILTER_BANDPASS, 43), 0.25f * centre);
    EXPECT_LT(levelOf(SYNTH_FILTER_BANDPASS, 123), 0.25f * centre);
}

TEST(SynthFilter, CutoffFollowsTheControllerWhileANoteSounds)
{
    // A 10 kHz tone under a 1 kHz low-pass; controller 2 at 127 opens the cutoff
    // by 47 semitones (about 15 kHz) in the middle of the note.
    SynthPatch p = PlainPatch(SYNTH_WAVE_SINE);
    p.filterMode = SYNTH_FILTER_LOWPASS;
    p.cutoff = 1000.0f;
    p.resonance = 0.0f;
    p.keyTrack = 0.0f;
    p.filterEnvAmount = 0.0f;
    TestSynth t({p});
    t.Midi({0x90, 123, 127});
    float closed = PeakOf(t.Render(22050), 2 * 11025);
    t.Midi({0xB0, 2, 127});
    float opened = PeakOf(t.Render(22050), 2 * 11025);
    EXPECT_LT(closed, 0.1f * opened);
}

TEST(SynthEnvelope, NoteOffDecaysToExactSilence)
{
    for (int offStatus : {0x80, 0x90}) {
        SynthPatch p = PlainPatch(SYNTH_WAVE_SAW);
        p.ampEnv.release = 0.2f;
        TestSynth t({p});
        t.Midi({0x90, 60, 127});
        std::vector<float> held = t.Render(8820);
        EXPECT_GT(PeakOf(held, 2 * 4410), 0.1f);
        t.Midi({offStatus, 60, 0});
        std::vector<float> tail = t.Render(44100);
        // Falls through the release: each 50 ms quieter than the last, then exactly 0.
        float previous = PeakOf(held, 2 * 4410);
        for (int w = 0; w < 4; ++w) {
            float peak = PeakOf(tail, size_t(w) * 2 * 2205, size_t(w + 1) * 2 * 2205);
            EXPECT_LT(peak, previous) << "window " << w;
            previous = peak;
        }
        EXPECT_EQ(PeakOf(tail, 2 * 13230), 0.0f) << "status " << offStatus;
    }
}

TEST(SynthEnvelope, PercussiveNoteEndsWithoutNoteOff)
{
    SynthPatch kick;
    SynthPresetPatch(SYNTH_PRESET_KICK, &kick);
    TestSynth t({kick});
    t.Midi({0x90, 36, 127});
    std::vector<float> s = t.Render(44100);
    EXPECT_GT(PeakOf(s, 0, 2 * 4410), 0.1f);
    EXPECT_EQ(PeakOf(s, 2 * 30000), 0.0f);
    EXPECT_EQ(t.Vu(0), 0.0f);
}

TEST(SynthVoices, OldestVoiceIsStolenWhenAChannelIsFull)
{
    TestSynth t({PlainPatch(SYNTH_WAVE_SINE)});
    for (int n = 60; n < 68; ++n) t.Midi({0x90, n, 100});  // eight voices
    t.Render(256);
    t.Midi({0x90, 72, 100});  // a ninth takes the place of note 60
    t.Render(256);
    t.Midi({0x90, 61, 0, 62, 0, 63, 0, 64, 0, 65, 0, 66, 0, 67, 0, 72, 0});
    std::vector<float> s = t.Render(22050);
    EXPECT_EQ(PeakOf(s, 2 * 11025), 0.0f) << "a voice still sounds: the oldest was not the one stolen";
    EXPECT_EQ(t.Vu(0), 0.0f);
}

TEST(SynthVoices, SameNoteRetriggersOneVoice)
{
    // Ten hits of one note must not eat the channel's voices: the held chord survives.
    TestSynth t({PlainPatch(SYNTH_WAVE_SINE)});
    for (int n = 60; n < 67; ++n) t.Midi({0x90, n, 100});
    for (int i = 0; i < 10; ++i) {
        t.Midi({0x90, 80, 100});
        t.Render(128);
    }
    t.Midi({0x90, 80, 0});
    t.Render(22050);
    EXPECT_GT(t.Vu(0), 0.0f);
    // Note 60 (the oldest) is still held: releasing only it and the others silences all.
    t.Midi({0x90, 60, 0, 61, 0, 62, 0, 63, 0, 64, 0, 65, 0, 66, 0});
    std::vector<float> s = t.Render(22050);
    EXPECT_EQ(PeakOf(s, 2 * 11025), 0.0f);
}

TEST(SynthVu, RisesWithLevelAndReadsZeroInSilence)
{
    TestSynth t({PlainPatch(SYNTH_WAVE_SAW)});
    EXPECT_EQ(t.Vu(0), 0.0f);
    t.Render(1024);
    EXPECT_EQ(t.Vu(0), 0.0f);
    float previous = 0.0f;
    for (int velocity : {20, 60, 100, 127}) {
        t.Midi({0x90, 60, velocity});
        t.Render(2048);
        float level = t.Vu(0);
        EXPECT_GT(level, previous) << "velocity " << velocity;
        previous = level;
        t.Midi({0x90, 60, 0});
        t.Render(22050);
        EXPECT_EQ(t.Vu(0), 0.0f) << "after release, velocity " << velocity;
    }
    // Channel volume (controller 7) lowers it too.
    t.Midi({0x90, 60, 127});
    t.Render(2048);
    float full = t.Vu(0);
    t.Midi({0xB0, 7, 64});
    t.Render(22050);  // past the fall of the meter
    EXPECT_LT(t.Vu(0), full * 0.5f);
    // Other channels stay at exactly 0; so does everything with VU mode off.
    EXPECT_EQ(t.Vu(1), 0.0f);
    SynthSetVUMode(t.synth, 0);
    EXPECT_EQ(t.Vu(0), 0.0f);
}

TEST(SynthVu, StrongSnareHitFlashesAndFallsBack)
{
    std::vector<SynthPatch> patches(6);
    for (SynthPatch& p : patches) SynthDefaultPatch(&p);
    SynthPresetPatch(SYNTH_PRESET_SNARE, &patches[5]);
    TestSynth t(patches, 0);
    t.Midi({0xC5, 5, 0x95, 38, 127});
    float peak = 0.0f;
    float at300ms = -1.0f;
    for (int block = 0; block < 44100 / 64; ++block) {
        t.Render(64);
        float level = t.Vu(5);
        peak = std::max(peak, level);
        if (block == 13230 / 64) at300ms = level;
    }
    EXPECT_GE(peak, 1.5f);
    EXPECT_LE(peak, 3.5f);
    EXPECT_LT(at300ms, peak * 0.3f);
    EXPECT_EQ(t.Vu(5), 0.0f);
    EXPECT_EQ(t.Vu(7), 0.0f);
}

TEST(SynthRender, AddModeAddsToTheBuffer)
{
    SynthPatch lead;
    SynthPresetPatch(SYNTH_PRESET_LEAD, &lead);
    TestSynth a({lead}, 0), b({lead}, 0);
    for (TestSynth* t : {&a, &b}) t->Midi({0x90, 64, 110, 67, 90});
    std::vector<float> plain = a.Render(3000);
    std::vector<float> added(2 * 3000);
    for (size_t i = 0; i < added.size(); ++i) added[i] = 0.001f * float(i % 97);
    // Odd chunk sizes cross the internal block boundaries.
    int done = 0;
    for (int chunk : {1, 63, 65, 200, 2671}) {
        SynthRender(b.synth, added.data() + 2 * done, chunk, 1);
        done += chunk;
    }
    ASSERT_EQ(done, 3000);
    EXPECT_GT(PeakOf(plain), 0.05f);
    for (size_t i = 0; i < added.size(); ++i)
        ASSERT_FLOAT_EQ(added[i], plain[i] + 0.001f * float(i % 97)) << "sample " << i;
}

TEST(SynthMidi, RunningStatusAndStrayBytes)
{
    SynthPatch p = PlainPatch(SYNTH_WAVE_SAW);
    // Each stream must sound exactly like the explicit one.
    std::vector<std::vector<int>> streams = {
        {0x90, 60, 100, 0x90, 64, 90, 0x91, 67, 80},      // explicit
        {0x90, 60, 100, 64, 90, 0x91, 67, 80},            // running status
        {0x90, 60, 100, 0xF8, 64, 90, 0x91, 67, 80},      // real-time byte inside: ignored
        {0x12, 0x90, 60, 100, 64, 90, 0xF0, 1, 2, 3, 0xF7, 0x91, 67, 80},  // stray data, sysex
        {0x90, 60, 100, 64, 90, 0xA0, 60, 5, 0x91, 67, 80, 0xD1, 3},       // aftertouch ignored
    };
    std::vector<float> reference;
    for (const std::vector<int>& stream : streams) {
        TestSynth t({p});
        std::vector<uint8_t> bytes(stream.begin(), stream.end());
        bytes.push_back(0xFD);
        bytes.push_back(0x90);  // past the end mark: not read
        bytes.push_back(72);
        bytes.push_back(127);
        SynthProcessMidi(t.synth, bytes.data(), bytes.size());
        std::vector<float> s = t.Render(4096);
        if (reference.empty()) {
            reference = s;
            EXPECT_GT(PeakOf(s), 0.1f);
        } else {
            EXPECT_EQ(s, reference) << "stream " << (&stream - streams.data());
        }
    }
}

TEST(SynthMidi, TruncatedAndGarbageInputIsSafe)
{
    TestSynth t({PlainPatch(SYNTH_WAVE_SAW)});
    const uint8_t cut[] = {0x90, 60};  // ends inside a message, no end mark
    SynthProcessMidi(t.synth, cut, sizeof cut);
    SynthProcessMidi(t.synth, nullptr, 100);
    uint32_t x = 12345;
    std::vector<uint8_t> junk(4096);
    for (int round = 0; round < 50; ++round) {
        for (uint8_t& b : junk) {
            x = x * 1664525u + 1013904223u;
            b = uint8_t(x >> 24);
            if (b == 0xFD) b = 0xFE;
        }
        SynthProcessMidi(t.synth, junk.data(), junk.size());
        std::vector<float> s = t.Render(512);
        for (float v : s) ASSERT_TRUE(std::isfinite(v) && std::fabs(v) <= 1.0f);
    }
    // All notes off on every channel, then everything rings out.
    for (int c = 0; c < 16; ++c) t.Midi({0xB0 | c, 123, 0, 121, 0});
    std::vector<float> s = t.Render(44100 * 4);
    EXPECT_EQ(PeakOf(s, s.size() - 2 * 4410), 0.0f);
}

TEST(SynthRender, InitClearsToSilence)
{
    SynthPatch pad;
    SynthPresetPatch(SYNTH_PRESET_PAD, &pad);
    TestSynth t({pad}, 0);
    t.Midi({0x90, 60, 127, 64, 127, 67, 127});
    EXPECT_GT(PeakOf(t.Render(44100)), 0.05f);
    EXPECT_EQ(SynthInit(t.synth, nullptr, 0, 44100), 1);  // default patches
    std::vector<float> s = t.Render(8192);
    EXPECT_EQ(PeakOf(s), 0.0f);
    EXPECT_EQ(t.Vu(0), 0.0f);
}

TEST(SynthRender, LoudMixStaysUnderFullScale)
{
    // Every channel, full chords, full velocity, loud master: the limiter holds.
    std::vector<SynthPatch> patches(SYNTH_PRESET_COUNT);
    for (int i = 0; i < SYNTH_PRESET_COUNT; ++i) {
        SynthPresetPatch(i, &patches[i]);
        patches[i].volume = 2.0f;
    }
    TestSynth t(patches, 0);
    SynthGlobals g;
    SynthDefaultGlobals(&g);
    g.masterVolume = 4.0f;
    std::vector<uint8_t> bytes(SynthGlobalsSize());
    SynthWriteGlobals(&g, bytes.data(), bytes.size());
    SynthSetGlobals(t.synth, bytes.data(), bytes.size());
    for (int c = 0; c < 16; ++c) t.Midi({0xC0 | c, c % SYNTH_PRESET_COUNT, 0x90 | c, 36 + c, 127, 48 + c, 127, 55 + c, 127});
    std::vector<float> s = t.Render(44100);
    float peak = PeakOf(s);
    EXPECT_GT(peak, 0.5f);
    EXPECT_LE(peak, 0.99f);
}

TEST(SynthOscillator, EveryWaveIsZeroMean)
{
    // One voice's oscillators, before the filter and the master's DC blocker:
    // a held note's mean over two seconds. Pulses of every width included.
    struct Case {
        const char* name;
        int wave;
        float width;
        int note;
    } cases[] = {
        {"saw", SYNTH_WAVE_SAW, 0.5f, 60},          {"square", SYNTH_WAVE_PULSE, 0.5f, 60},
        {"pulse 25%", SYNTH_WAVE_PULSE, 0.25f, 60}, {"pulse 40%", SYNTH_WAVE_PULSE, 0.4f, 31},
        {"pulse 10%", SYNTH_WAVE_PULSE, 0.1f, 72},  {"pulse 80%", SYNTH_WAVE_PULSE, 0.8f, 45},
        {"triangle", SYNTH_WAVE_TRIANGLE, 0.5f, 60}, {"sine", SYNTH_WAVE_SINE, 0.5f, 60},
        {"noise", SYNTH_WAVE_NOISE, 0.5f, 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SynthPatch p = PlainPatch(c.wave);
        p.osc[0].pulseWidth = c.width;
        BakedPatch baked;
        BakePatch(&p, 44100.0f, &baked);
        Voice v;
        std::memset(&v, 0, sizeof v);
        StartVoice(&v, &baked, c.note, 127, 1, 12345u, 1, 1.0f);
        ChannelControls controls = {0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f};
        float block[SYNTH_BLOCK];
        VoiceFilter filter;
        double sum = 0.0, squares = 0.0;
        const int blocks = 2 * 44100 / SYNTH_BLOCK;
        for (int b = 0; b < blocks; ++b) {
            PrepareVoice(&v, &controls, block, &filter);
            for (float x : block) sum += x, squares += double(x) * x;
        }
        const double n = double(blocks) * SYNTH_BLOCK;
        EXPECT_GT(squares / n, 0.1) << "the oscillator sounds";
        EXPECT_NEAR(sum / n, 0.0, 0.003);
    }
}

namespace {

// The master section alone, fed `frames` frames of `signal` (left, right).
std::vector<float> RunMasterOn(const std::vector<float>& left, const std::vector<float>& right, float volume)
{
    static EffectsSection fx;  // large: kept off the stack
    SynthGlobals g;
    SynthDefaultGlobals(&g);
    g.masterVolume = volume;
    ConfigureEffects(&fx, &g, 44100.0f, 1);
    std::vector<float> out(left.size() * 2);
    for (size_t i = 0; i + SYNTH_BLOCK <= left.size(); i += SYNTH_BLOCK)
        RunMaster(&fx.master, left.data() + i, right.data() + i, out.data() + 2 * i);
    return out;
}

} // namespace

TEST(SynthMaster, HoldsTheTruePeakUnderMinusOneDecibel)
{
    // Loud signals whose peaks lie between the samples: a sine at a quarter of
    // the rate sampled at 45 degrees (true peak 3 dB over the samples), a bright
    // square, noise; measured by the sound figures' true-peak meter (ffmpeg's reading).
    const int frames = 44100;
    struct Case {
        const char* name;
        float (*at)(int i);
    } cases[] = {
        {"quarter-rate sine", [](int i) { return 2.0f * std::sin(3.14159265f * (0.5f * i + 0.25f)); }},
        {"square at 3 kHz", [](int i) { return std::fmod(i * 3000.0f / 44100.0f, 1.0f) < 0.5f ? 1.5f : -1.5f; }},
        {"noise", [](int i) { return 3.0f * (float((uint32_t(i) * 2654435761u) >> 8) / 8388608.0f - 1.0f); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> l(frames), r(frames);
        for (int i = 0; i < frames; ++i) l[i] = r[i] = c.at(i);
        std::vector<float> out = RunMasterOn(l, r, 2.0f);
        SoundFigures f;
        ASSERT_EQ(MeasureSound(out.data(), frames, 44100.0, &f), 1);
        EXPECT_LE(f.TruePeakDb, -1.0);
        EXPECT_GT(f.TruePeakDb, -3.0) << "the limiter should not take much more than it must";
    }
}

TEST(SynthMaster, TakesOffDcAndDelaysByItsLookahead)
{
    // A steady offset under a click: the offset is gone within a fifth of a
    // second; the click comes out MASTER_LOOKAHEAD frames late.
    const int frames = 44100;
    std::vector<float> l(frames, 0.3f), r(frames, -0.2f);
    l[20000] += 0.2f;
    std::vector<float> out = RunMasterOn(l, r, 1.0f);
    double sumL = 0.0, sumR = 0.0;
    for (int i = 8820; i < 19000; ++i) sumL += out[2 * i], sumR += out[2 * i + 1];
    EXPECT_NEAR(sumL / (19000 - 8820), 0.0, 1e-3);
    EXPECT_NEAR(sumR / (19000 - 8820), 0.0, 1e-3);
    int loudest = 0;
    for (int i = 19000; i < 21000; ++i)
        if (std::fabs(out[2 * i]) > std::fabs(out[2 * loudest])) loudest = i;
    EXPECT_EQ(loudest, 20000 + MASTER_LOOKAHEAD);
}

TEST(SynthVoices, SpreadSendsNotesLeftAndRightByTurns)
{
    // Spread 1 at centre pan: the first note sounds only on the left, the next
    // only on the right; spread 0 keeps both in the middle.
    for (float spread : {1.0f, 0.0f}) {
        SCOPED_TRACE(spread);
        SynthPatch p = PlainPatch(SYNTH_WAVE_SINE);
        p.spread = spread;
        TestSynth t({p});
        for (int note : {60, 67}) {
            t.Midi({0x90, note, 127});
            std::vector<float> s = t.Render(4096);
            double left = 0.0, right = 0.0;
            for (size_t i = 2048; i < 4096; ++i) left += std::fabs(s[2 * i]), right += std::fabs(s[2 * i + 1]);
            int leftOnly = note == 60;
            if (spread == 0.0f) EXPECT_NEAR(left, right, 1e-3 * left);
            else EXPECT_LT(leftOnly ? right : left, 1e-3 * (left + right)) << "note " << note;
            t.Midi({0x80, note, 0});
            t.Render(44100);
        }
    }
}
