// A synthesizer with a chosen patch map and dry globals (no delay, no reverb),
// so what a test measures is the voices alone.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "synth/patch.h"
#include "synth/synth.h"

// TestSynth owns one SynthInstance from construction to destruction; copying is deleted so that
// instance is handed to SynthDestroy once.
struct TestSynth {
    SynthInstance* synth = nullptr;

    explicit TestSynth(std::vector<SynthPatch> patches, int dry = 1)
    {
        synth = SynthCreate();
        // The map buffer is sized for exactly the given patch count, and the check expects the
        // writer to fill all of it.
        std::vector<uint8_t> map(SynthPatchMapSize(int(patches.size())));
        EXPECT_EQ(SynthWritePatchMap(patches.data(), int(patches.size()), map.data(), map.size()), map.size());
        EXPECT_EQ(SynthInit(synth, map.data(), map.size(), 44100), 1);
        SynthGlobals g;
        SynthDefaultGlobals(&g);
        // With dry set, the delay and reverb levels are zeroed before the globals are applied;
        // with dry at 0 the default globals go in unchanged.
        if (dry) {
            g.delayLevel = 0.0f;
            g.reverbLevel = 0.0f;
        }
        // The globals reach the synth as written bytes, through the same SynthSetGlobals path that
        // loaded data takes.
        std::vector<uint8_t> bytes(SynthGlobalsSize());
        SynthWriteGlobals(&g, bytes.data(), bytes.size());
        EXPECT_EQ(SynthSetGlobals(synth, bytes.data(), bytes.size()), 1);
        SynthSetVUMode(synth, 1);
    }
    ~TestSynth() { SynthDestroy(synth); }
    TestSynth(const TestSynth&) = delete;
    TestSynth& operator=(const TestSynth&) = delete;

    void Midi(std::initializer_list<int> bytes)
    {
        std::vector<uint8_t> m;
        for (int b : bytes) m.push_back(uint8_t(b));
        // The byte 0xFD is appended after the caller's bytes, so callers pass only the MIDI bytes
        // themselves.
        m.push_back(0xFD);
        SynthProcessMidi(synth, m.data(), m.size());
    }
    std::vector<float> Render(int frames)
    {
        // The buffer is prefilled with -7.0f, so any sample SynthRender leaves unwritten still
        // reads -7 afterwards.
        std::vector<float> out(size_t(frames) * 2, -7.0f);
        SynthRender(synth, out.data(), frames, 0);
        return out;
    }
    float Vu(int channel)
    {
        float l = -1.0f, r = -1.0f;
        SynthGetChannelVU(synth, channel, &l, &r);
        // Returns the larger of the two meters; if the call leaves both untouched, the result is
        // -1.
        return l > r ? l : r;
    }
};

// A plain patch: one oscillator, no filter, organ envelope, no sends.
inline SynthPatch PlainPatch(int wave)
{
    SynthPatch p;
    SynthDefaultPatch(&p);
    p.osc[0] = SynthOscillator{wave, 1.0f, 0.0f, 0.0f, 0.5f};
    p.osc[1].level = 0.0f;
    p.filterMode = SYNTH_FILTER_OFF;
    p.ampEnv = SynthEnvelope{0.001f, 0.1f, 1.0f, 0.1f};
    p.velocitySens = 1.0f;
    p.delaySend = 0.0f;
    p.reverbSend = 0.0f;
    return p;
}

// Largest absolute sample in [from, to), cut off at the vector's end; an empty range gives 0, e.g.
// {0.2, -0.7, 0.4} from 2 gives 0.4.
inline float PeakOf(const std::vector<float>& s, size_t from = 0, size_t to = SIZE_MAX)
{
    float m = 0.0f;
    for (size_t i = from; i < s.size() && i < to; ++i) m = std::max(m, std::fabs(s[i]));
    return m;
}
