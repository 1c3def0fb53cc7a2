// One synthesizer voice: two oscillators, a state-variable filter, envelopes,
// LFO and pitch envelope. Control values are updated once per block of
// SYNTH_BLOCK frames and ramped linearly across it.
#pragma once
#include <cstdint>

#include "synth/patch.h"

constexpr int SYNTH_BLOCK = 64;
// Output gain of one voice at full level: a full voice peaks near -10 dBFS.
constexpr float SYNTH_VOICE_HEADROOM = 0.3f;

// Per-block envelope rates baked from the patch and the sample rate.
struct EnvelopeRates {
    float attackStep;   // linear rise per block
    float decayCoef;    // per-block factor toward the sustain level
    float sustain;
    float releaseCoef;  // per-block factor toward 0
};

// A patch prepared for one sample rate.
struct BakedPatch {
    SynthPatch patch;
    EnvelopeRates amp;
    EnvelopeRates mod;
    float lfoStep;        // LFO phase advance per block
    float pitchEnvCoef;   // per-block decay factor of the pitch envelope
    float cutoffNote;     // cutoff as a (fractional) MIDI note number
    float noteToInc;      // phase increment of MIDI note 69 (440 Hz) per sample
};

enum EnvelopeStage { ENV_OFF = 0, ENV_ATTACK, ENV_DECAY, ENV_SUSTAIN, ENV_RELEASE };

struct EnvelopeState {
    int stage;
    float level;
};

// What the channel adds to every voice's controls in this block.
struct ChannelControls {
    float bend;            // -1..1
    float modWheel;        // 0..1
    float cutoffOffset;    // semitones
    float resonanceOffset; // -1..1
    float gain;            // channel volume
    float pan;             // added to the patch pan
};

struct Voice {
    int active;
    int note;
    int released;
    uint32_t order;        // note-on order, for stealing the oldest
    const BakedPatch* baked;
    float velocity;        // 0..1
    float velocityGain;
    float side;            // -1 or 1: where the patch's spread puts this note
    float phase[2];
    float inc[2];          // phase increments at the end of the last block
    float incSemis;        // the pitch they were computed for (NaN: none yet)
    float cutoffNote;      // the filter's cutoff note in the last block (NaN: none yet)
    float cutoffG;         // and its prewarped frequency
    uint32_t noise;
    float ic1, ic2;        // filter state
    EnvelopeState amp;
    EnvelopeState mod;
    float pitchEnv;        // semitones
    float lfoPhase;
    float gainLeft, gainRight;      // output gains at the end of the last block
    float targetLeft, targetRight;  // output gains at the end of this block
};

// Filter of one voice for one block, in a form where every mode is a mix of
// the state-variable filter's input, low-pass and band-pass outputs.
struct VoiceFilter {
    float a1, a2, a3;
    float mixInput, mixLow, mixBand;
};

// Voices filtered together in one pass (vector lanes).
constexpr int SYNTH_FILTER_LANES = 8;

void BakePatch(const SynthPatch* patch, float sampleRate, BakedPatch* baked);
// Starts (or retriggers, keeping phase and levels) a note on `voice`; `side`
// (-1 or 1) is the direction the patch's spread moves it.
void StartVoice(Voice* voice, const BakedPatch* baked, int note, int velocity, uint32_t order, uint32_t seed,
                int fresh, float side);
void ReleaseVoice(Voice* voice);
// Steps the voice's controls by one block and renders its oscillators into
// `block`. Returns 1 when the block then needs filtering with `filter`.
int PrepareVoice(Voice* voice, const ChannelControls* controls, float* block, VoiceFilter* filter);
// Filters the blocks of up to SYNTH_FILTER_LANES voices in place, side by side.
void FilterVoices(Voice* const* voices, const VoiceFilter* filters, float* const* blocks, int count);
// Adds (add 1) or writes (add 0) the block into left/right with the voice's
// gain ramp; returns 0 once the voice has ended.
int MixVoice(Voice* voice, const float* block, float* left, float* right, int add);
