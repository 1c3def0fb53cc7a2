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

// Inter-sample peaks are looked for at every eighth of a sample (at the quarters
// the crest of a bright sound hides between two points), with this many taps;
// the output lags the input by MASTER_LOOKAHEAD frames so the taps after the
// block's last sample are known.
constexpr int MASTER_TAPS = 12;
constexpr int MASTER_PHASES = 8;
constexpr int MASTER_LOOKAHEAD = MASTER_TAPS / 2;
constexpr int MASTER_HISTORY = MASTER_TAPS - 1;

struct MasterDynamics {
    float threshold, ratio, attackCoef, releaseCoef, volume;
    float reductionDb;  // smoothed gain reduction of the compressor
    float limit;        // the limiter's gain (1 = not limiting)
    float limitReleaseCoef;
    float gain;         // gain applied at the end of the last block
    float dcCoef;       // pole of the DC blocker
    float dcIn[2], dcOut[2];
    float history[2][MASTER_HISTORY];  // the last input frames (after the DC blocker)
    float taps[MASTER_PHASES - 1][MASTER_TAPS];  // interpolation at 1/8 .. 7/8 of a sample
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
// Takes off DC, compresses and limits one block (to a true peak of -1.5 dB) and
// interleaves it into `out`, MASTER_LOOKAHEAD frames late.
void RunMaster(MasterDynamics* master, const float* left, const float* right, float* out);
