// The global section: stereo delay, reverb and the master compressor/limiter.
// Buffers are fixed arrays sized for the highest sample rate, so nothing is
// allocated after the instance is created.
#pragma once
#include "synth/patch.h"
#include "synth/voice.h"

constexpr int SYNTH_MAX_RATE = 96000;
constexpr int DELAY_MAX_FRAMES = 2 * SYNTH_MAX_RATE + 1;
constexpr int REVERB_LINES = 8;
constexpr int REVERB_LINE_MAX = 4096;
constexpr int REVERB_DIFFUSERS = 2;
constexpr int REVERB_DIFFUSER_MAX = 1024;

struct DelayEffect {
    float line[2][DELAY_MAX_FRAMES];
    int length[2];
    int pos;
    float feedback, cross, damping, level;
    float lowpass[2];
    int quietBlocks;  // blocks with no input and silent output: the delay then sleeps
};

struct ReverbEffect {
    // Each line is followed by a copy of its first block, so the block read at
    // any position lies in one piece.
    float line[REVERB_LINES][REVERB_LINE_MAX + SYNTH_BLOCK];
    int length[REVERB_LINES];
    float gain[REVERB_LINES];
    float lowpass[REVERB_LINES];
    float diffuser[REVERB_DIFFUSERS][REVERB_DIFFUSER_MAX];
    int diffuserLength[REVERB_DIFFUSERS];
    int diffuserPos[REVERB_DIFFUSERS];
    int pos[REVERB_LINES];
    float damping, level;
    int quietBlocks;  // blocks with no input and a decayed tail: the reverb then sleeps
};

struct MasterDynamics {
    float threshold, ratio, attackCoef, releaseCoef, volume;
    float reductionDb;  // smoothed gain reduction of the compressor
    float gain;         // gain applied at the end of the last block
};

struct EffectsSection {
    DelayEffect delay;
    ReverbEffect reverb;
    MasterDynamics master;
};

// Sets parameters; `clear` also empties the lines (init).
void ConfigureEffects(EffectsSection* fx, const SynthGlobals* globals, float sampleRate, int clear);
// Adds the wet signals of one block into left/right.
void RunDelay(DelayEffect* delay, const float* sendLeft, const float* sendRight, float* left, float* right);
void RunReverb(ReverbEffect* reverb, const float* send, float* left, float* right);
// Compresses and limits one block in place and interleaves it into `out`.
void RunMaster(MasterDynamics* master, const float* left, const float* right, float* out);
