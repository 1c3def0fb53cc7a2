// Voice rendering. Per block: controls (envelopes, LFO, pitch, filter
// coefficients, gains) are computed once; per sample: oscillators, the filter
// and the gain ramps.
#include "synth/voice.h"

#include <cmath>

#include "synth/dsp.h"

namespace {

constexpr float EnvelopeEnd = 0.001f;  // -60 dB: decay and release times are measured to here
// ln(1000). The decay and release coefficients are exp(-Ln1000 * t / T), so a segment of length T
// shrinks by a factor of 1000 and reaches EnvelopeEnd after T seconds.
constexpr float Ln1000 = 6.9077553f;

// Turns seconds into per-block constants. The attack is linear, the decay and release are
// exponential. An attack no longer than one block gets a step of 1, so it reaches full level in
// the first block. For example, with 0.1 s of attack and 1 ms blocks the step is 0.01, which takes
// 100 blocks.
EnvelopeRates BakeEnvelope(const SynthEnvelope& env, float sampleRate)
{
    EnvelopeRates r;
    float blockSeconds = SYNTH_BLOCK / sampleRate;
    r.attackStep = env.attack > blockSeconds ? blockSeconds / env.attack : 1.0f;
    r.decayCoef = std::exp(-Ln1000 * blockSeconds / env.decay);
    r.sustain = env.sustain;
    r.releaseCoef = std::exp(-Ln1000 * blockSeconds / env.release);
    return r;
}

// Advances one block; returns the level at the block's end.
float StepEnvelope(EnvelopeState* e, const EnvelopeRates& r)
{
    // ENV_SUSTAIN and ENV_OFF fall to the default case and hold their level. Only ReleaseVoice
    // moves a voice into ENV_RELEASE.
    switch (e->stage) {
    case ENV_ATTACK:
        e->level += r.attackStep;
        if (e->level >= 1.0f) {
            e->level = 1.0f;
            e->stage = ENV_DECAY;
        }
        break;
    case ENV_DECAY:
        // This approaches the sustain level geometrically. It snaps to sustain once within 1e-5 of
        // it. With sustain 0, the second test ends the decay earlier, at -60 dB.
        e->level = r.sustain + (e->level - r.sustain) * r.decayCoef;
        if (e->level - r.sustain < EnvelopeEnd * 0.01f) {
            e->level = r.sustain;
            e->stage = r.sustain > 0.0f ? ENV_SUSTAIN : ENV_OFF;
        } else if (r.sustain == 0.0f && e->level < EnvelopeEnd) {
            e->level = 0.0f;
            e->stage = ENV_OFF;
        }
        break;
    case ENV_RELEASE:
        // Reaching ENV_OFF here is what lets MixVoice free the voice.
        e->level *= r.releaseCoef;
        if (e->level < EnvelopeEnd) {
            e->level = 0.0f;
            e->stage = ENV_OFF;
        }
        break;
    default:
        break;
    }
    return e->level;
}

// `phase` is in 0..1 and the result is in -1..1. The saw falls from 1 to -1, and the square is +1
// in the first half. Any other wave value gives the sine.
float LfoValue(int wave, float phase)
{
    switch (wave) {
    case SYNTH_LFO_TRIANGLE: return TrianglePhase(phase);
    case SYNTH_LFO_SQUARE: return phase < 0.5f ? 1.0f : -1.0f;
    case SYNTH_LFO_SAW: return 1.0f - 2.0f * phase;
    default: return SinePhase(phase);
    }
}

// Sample index i and i * (i - 1) / 2 (the phase under a linearly ramped increment).
struct RampTable {
    alignas(16) float index[SYNTH_BLOCK];
    alignas(16) float ramp[SYNTH_BLOCK];
    // This is built at compile time. ramp[i] = i(i-1)/2 is the sum 0 + 1 + ... + (i-1). Then p0 +
    // index*inc + ramp*dinc is the phase at sample i when the increment grows by dinc each sample.
    // For example, ramp[3] = 3.
    constexpr RampTable() : index(), ramp()
    {
        for (int i = 0; i < SYNTH_BLOCK; ++i) {
            index[i] = float(i);
            ramp[i] = float(i * (i - 1) / 2);
        }
    }
};
// This table is shared by the oscillators (phases) and MixVoice (gain ramps).
constexpr RampTable Ramp;

// polyBLEP without branches: `inv` is 1 / the phase increment.
inline V4 BlepAt(V4 t, V4 inv)
{
    // `rise` is nonzero only within one increment below the wrap (t > 1 - inc), and `fall` only
    // within one increment above it (t < inc). Everywhere else the correction is 0.
    V4 rise = Max((t - 1.0f) * inv, Splat(-1.0f)) + 1.0f;
    V4 fall = Min(t * inv, Splat(1.0f)) - 1.0f;
    return rise * rise - fall * fall;
}

inline V4 TriangleV(V4 phase)
{
    // The quarter-cycle offset makes phase 0 read 0, phase 0.25 read 1 and phase 0.75 read -1, so
    // the triangle lines up with a sine.
    V4 q = Fraction(phase + 0.25f);
    return 1.0f - 2.0f * Abs(2.0f * q - 1.0f);
}

inline V4 SineV(V4 phase)
{
    V4 t = TriangleV(phase);
    V4 t2 = t * t;
    // This is an odd polynomial for sin(pi/2 * t), with t taken from the triangle. At t = 1 it
    // gives about 0.99984.
    return t * (1.5707963f - t2 * (0.6459640f - t2 * (0.0796926f - t2 * 0.0046817f)));
}

// Oscillator loops, one per wave so the inner loop has no switch; four samples
// at a time, phases computed from the block start (no loop-carried sum).
template <int Wave, int Add>
void RunOscillator(float* __restrict out, float* phaseIO, float inc, float dinc, float level, float width,
                   uint32_t* noise)
{
    const float p0 = *phaseIO;
    // The end phase is found in closed form from the ramp sum and wrapped to 0..1, so the next
    // block starts where this one ended.
    float end = p0 + SYNTH_BLOCK * inc + float(SYNTH_BLOCK * (SYNTH_BLOCK - 1) / 2) * dinc;
    *phaseIO = end - float(int(end));
    // The BLEP width uses the increment at mid-block, so one value serves the whole gliding block.
    const V4 inv = Splat(1.0f / (inc + dinc * (SYNTH_BLOCK / 2)));
    const V4 w = Splat(width);
    const V4 centre = Splat(1.0f - 2.0f * width);  // a pulse of width w averages 2w - 1: taken off
    const V4 gain = Splat(level);
    for (int i = 0; i < SYNTH_BLOCK; i += 4) {
        V4 wave;
        if constexpr (Wave == SYNTH_WAVE_NOISE) {
            wave = V4{NextNoise(noise), NextNoise(noise), NextNoise(noise), NextNoise(noise)};
        } else {
            V4 t = Fraction(p0 + Load(Ramp.index + i) * inc + Load(Ramp.ramp + i) * dinc);
            if constexpr (Wave == SYNTH_WAVE_SAW) {
                wave = 2.0f * t - 1.0f - BlepAt(t, inv);
            } else if constexpr (Wave == SYNTH_WAVE_PULSE) {
                V4 t2 = t - w;
                t2 = t2 < 0.0f ? t2 + 1.0f : t2;
                // The wrap is the rising edge (-1 to +1) and t = w is the falling edge. t2 puts
                // that falling edge at 0, so a BLEP of opposite sign smooths it.
                wave = (t < w ? Splat(1.0f) : Splat(-1.0f)) + centre + BlepAt(t, inv) - BlepAt(t2, inv);
            } else if constexpr (Wave == SYNTH_WAVE_TRIANGLE) {
                wave = TriangleV(t);
            } else {
                wave = SineV(t);
            }
        }
        V4 result = wave * gain;
        // The second sounding oscillator adds onto the first one's output.
        if constexpr (Add) result += Load(out + i);
        Store(out + i, result);
    }
}

typedef void (*OscillatorFn)(float*, float*, float, float, float, float, uint32_t*);
// Rows are [add][wave]. osc.wave indexes the table directly, so it must be within
// 0..SYNTH_WAVE_COUNT-1.
const OscillatorFn OscillatorTable[2][SYNTH_WAVE_COUNT] = {
    {RunOscillator<0, 0>, RunOscillator<1, 0>, RunOscillator<2, 0>, RunOscillator<3, 0>, RunOscillator<4, 0>},
    {RunOscillator<0, 1>, RunOscillator<1, 1>, RunOscillator<2, 1>, RunOscillator<3, 1>, RunOscillator<4, 1>},
};

} // namespace

void BakePatch(const SynthPatch* patch, float sampleRate, BakedPatch* baked)
{
    baked->patch = *patch;
    baked->amp = BakeEnvelope(patch->ampEnv, sampleRate);
    baked->mod = BakeEnvelope(patch->modEnv, sampleRate);
    // The LFO advances in cycles per block, and the pitch envelope decays per block.
    baked->lfoStep = patch->lfoRate * SYNTH_BLOCK / sampleRate;
    baked->pitchEnvCoef = std::exp(-float(SYNTH_BLOCK) / (patch->pitchEnvDecay * sampleRate));
    // This is the cutoff as a note number. For example, 440 Hz gives 69 and 880 Hz gives 81.
    baked->cutoffNote = 69.0f + 12.0f * std::log2(patch->cutoff / 440.0f);
    // This is the phase increment per sample at note 69. Other pitches multiply it by
    // 2^(semitones/12).
    baked->noteToInc = 440.0f / sampleRate;
}

void StartVoice(Voice* v, const BakedPatch* baked, int note, int velocity, uint32_t order, uint32_t seed, int fresh,
                float side)
{
    const SynthPatch& p = baked->patch;
    // A retriggered or stolen active voice keeps its phases, filter state, levels and gains, so
    // the new note starts from where the old one was without a jump. Its attack climbs from the
    // current level.
    if (fresh || !v->active) {
        v->phase[0] = v->phase[1] = 0.0f;
        v->ic1 = v->ic2 = 0.0f;
        v->amp.level = 0.0f;
        v->mod.level = 0.0f;
        v->gainLeft = v->gainRight = 0.0f;
        v->inc[0] = v->inc[1] = 0.0f;  // taken from the first block
        v->noise = seed | 1u;
    }
    v->active = 1;
    v->note = note;
    v->released = 0;
    v->order = order;
    v->baked = baked;
    v->side = side;
    v->velocity = velocity / 127.0f;
    v->velocityGain = 1.0f - p.velocitySens * (1.0f - v->velocity * v->velocity);
    v->amp.stage = ENV_ATTACK;
    v->mod.stage = ENV_ATTACK;
    v->pitchEnv = p.pitchEnvAmount;
    v->lfoPhase = 0.0f;
    // NaN never compares equal, so the first PrepareVoice recomputes both the increments and the
    // cutoff.
    v->incSemis = v->cutoffNote = std::nanf("");  // the patch may have changed
}

void ReleaseVoice(Voice* v)
{
    if (!v->active || v->released) return;
    v->released = 1;
    // A voice released before its first block has level 0, so it goes straight to ENV_OFF.
    v->amp.stage = v->amp.level > 0.0f ? ENV_RELEASE : ENV_OFF;
    if (v->mod.stage != ENV_OFF) v->mod.stage = ENV_RELEASE;
}

// This computes the controls at the end of this block. It writes the oscillators into `block` and
// fills `filter`. It returns 1 when the caller must pass the voice through FilterVoices. MixVoice
// later ramps the gains towards the targets set here.
int PrepareVoice(Voice* v, const ChannelControls* c, float* block, VoiceFilter* filter)
{
    const BakedPatch& b = *v->baked;
    const SynthPatch& p = b.patch;

    // Controls at the end of this block.
    float amp = StepEnvelope(&v->amp, b.amp);
    float mod = StepEnvelope(&v->mod, b.mod);
    float lfo = LfoValue(p.lfoWave, v->lfoPhase);
    v->lfoPhase += b.lfoStep;
    v->lfoPhase -= float(int(v->lfoPhase));
    float pitchEnv = v->pitchEnv;
    v->pitchEnv *= b.pitchEnvCoef;

    // This is in semitones from note 69. For example, note 81 with no bend or modulation gives 12,
    // which doubles noteToInc.
    float semis = float(v->note) - 69.0f + c->bend * p.bendRange + pitchEnv +
                  lfo * (p.lfoPitch + c->modWheel * p.modWheelPitch);
    // A pitch that did not move keeps its increments (most notes hold still).
    const int samePitch = semis == v->incSemis;
    v->incSemis = semis;
    int wrote = 0;
    for (int o = 0; o < 2; ++o) {
        const SynthOscillator& osc = p.osc[o];
        float inc = v->inc[o];
        if (!samePitch) {
            inc = b.noteToInc * std::exp2((semis + osc.transpose + osc.detune * 0.01f) * (1.0f / 12.0f));
            // The clamp keeps the increment just under half a cycle per sample, below the Nyquist
            // frequency.
            inc = inc < 0.49f ? inc : 0.49f;
        }
        // The increment glides linearly from last block's value to this one. The first block
        // (increment 0) starts at the target.
        float start = v->inc[o] > 0.0f ? v->inc[o] : inc;
        v->inc[o] = inc;
        // A silent oscillator still updates its increment, but its phase is not advanced.
        if (osc.level <= 0.0f) continue;
        OscillatorTable[wrote][osc.wave](block, &v->phase[o], start, (inc - start) * (1.0f / SYNTH_BLOCK),
                                         osc.level, osc.pulseWidth, &v->noise);
        wrote = 1;
    }
    // With both oscillators silent, the block is zeroed so the filter and mixer read silence.
    if (!wrote)
        for (int i = 0; i < SYNTH_BLOCK; ++i) block[i] = 0.0f;

    float pan = Clampf(p.pan + c->pan + v->side * p.spread, -1.0f, 1.0f);
    // With lfo in -1..1, the cut runs from 0 to lfoAmp. For example, lfoAmp 0.5 gives gains from
    // 0.5 to 1.
    float tremolo = 1.0f - p.lfoAmp * (0.5f + 0.5f * lfo);
    float gain = amp * tremolo * v->velocityGain * p.volume * c->gain * SYNTH_VOICE_HEADROOM;
    // Only the side away from the pan is attenuated. Pan 0.5 gives left 0.5 and right 1.
    v->targetLeft = gain * (pan > 0.0f ? 1.0f - pan : 1.0f);
    v->targetRight = gain * (pan < 0.0f ? 1.0f + pan : 1.0f);

    if (p.filterMode == SYNTH_FILTER_OFF) return 0;
    // Key tracking is measured from note 60. The controller offset spans about ±48 semitones.
    float note = b.cutoffNote + p.keyTrack * (float(v->note) - 60.0f) + p.filterEnvAmount * mod +
                 p.lfoFilter * lfo + p.velocityToFilter * v->velocity + c->cutoffOffset;
    if (note != v->cutoffNote) {
        // g = tan(pi * f / rate) is the prewarped trapezoidal gain. It is recomputed only when the
        // cutoff note moves.
        float cycles = Clampf(b.noteToInc * std::exp2((note - 69.0f) * (1.0f / 12.0f)), 0.00005f, 0.49f);
        v->cutoffG = std::tan(3.14159265f * cycles);
        v->cutoffNote = note;
    }
    float g = v->cutoffG;
    // Resonance 0 gives damping k = 2, and resonance 1 gives k = 0.04.
    float k = 2.0f - 1.96f * Clampf(p.resonance + c->resonanceOffset, 0.0f, 1.0f);
    filter->a1 = 1.0f / (1.0f + g * (g + k));
    filter->a2 = g * filter->a1;
    filter->a3 = g * filter->a2;
    // high = input - k * band - low
    filter->mixInput = p.filterMode == SYNTH_FILTER_HIGHPASS ? 1.0f : 0.0f;
    // The mixes select lowpass (low), bandpass (band) or highpass (input - k*band - low).
    filter->mixLow = p.filterMode == SYNTH_FILTER_LOWPASS ? 1.0f : (p.filterMode == SYNTH_FILTER_HIGHPASS ? -1.0f : 0.0f);
    filter->mixBand = p.filterMode == SYNTH_FILTER_BANDPASS ? 1.0f : (p.filterMode == SYNTH_FILTER_HIGHPASS ? -k : 0.0f);
    return 1;
}

namespace {

// One group of four lanes: the filter in state-space form, every mode a mix of
// the input and the two states.
struct LaneGroup {
    V4 c11, c12, c21, c22, b1, b2;  // state update
    V4 d0, d1, d2;                  // output mix
    V4 s1, s2;                      // state
};

// This rewrites lane `e` as out = d0*x + d1*s1 + d2*s2 and loads the voice's stored state.
void SetLane(LaneGroup* g, int e, const VoiceFilter& f, const Voice& v)
{
    g->c11[e] = 2.0f * f.a1 - 1.0f;
    g->c12[e] = -2.0f * f.a2;
    g->b1[e] = 2.0f * f.a2;
    g->c21[e] = 2.0f * f.a2;
    g->c22[e] = 1.0f - 2.0f * f.a3;
    g->b2[e] = 2.0f * f.a3;
    g->d0[e] = f.mixInput + f.mixLow * f.a3 + f.mixBand * f.a2;
    g->d1[e] = f.mixLow * f.a2 + f.mixBand * f.a1;
    g->d2[e] = f.mixLow * (1.0f - f.a3) - f.mixBand * f.a2;
    g->s1[e] = v.ic1;
    g->s2[e] = v.ic2;
}

inline V4 FilterStep(LaneGroup& g, V4 v0)
{
    // The output comes from the old state, and only then is the state advanced.
    V4 out = g.d0 * v0 + g.d1 * g.s1 + g.d2 * g.s2;
    V4 n1 = g.c11 * g.s1 + g.c12 * g.s2 + g.b1 * v0;
    V4 n2 = g.c21 * g.s1 + g.c22 * g.s2 + g.b2 * v0;
    g.s1 = n1;
    g.s2 = n2;
    return out;
}

template <int Groups>
void FilterLanes(Voice* const* voices, const VoiceFilter* filters, float* const* blocks, int count)
{
    // Trapezoidal state-variable filter in state-space form (input, low and
    // band outputs mixed per lane), run on up to SYNTH_FILTER_LANES voices at
    // once: one or two groups of four lanes, each stretch of 4 x 4 samples
    // transposed so a vector holds one sample of four voices. The groups are
    // separate variables (not an array) so their states stay in registers and
    // the two recurrences overlap. Unused lanes filter silence.
    static_assert(SYNTH_FILTER_LANES == 8, "two groups of four lanes");
    // Unused lanes point at this buffer. Their coefficients stay zero from the zero-initialised
    // groups, so they write back zeros.
    float silent[SYNTH_BLOCK] = {};
    float* lane[SYNTH_FILTER_LANES];
    LaneGroup a = {}, b = {};
    for (int j = 0; j < 4 * Groups; ++j) {
        lane[j] = j < count ? blocks[j] : silent;
        if (j < count) SetLane(j < 4 ? &a : &b, j % 4, filters[j], *voices[j]);
    }
    for (int i = 0; i < SYNTH_BLOCK; i += 4) {
        V4 xa[4], xb[4];
        LoadColumns(lane, i, xa);
        if constexpr (Groups == 2) LoadColumns(lane + 4, i, xb);
#pragma GCC unroll 4
        for (int step = 0; step < 4; ++step) {
            xa[step] = FilterStep(a, xa[step]);
            if constexpr (Groups == 2) xb[step] = FilterStep(b, xb[step]);
        }
        StoreColumns(lane, i, xa);
        if constexpr (Groups == 2) StoreColumns(lane + 4, i, xb);
    }
    // The states are saved so the next block continues without a discontinuity.
    for (int j = 0; j < count; ++j) {
        const LaneGroup& g = j < 4 ? a : b;
        voices[j]->ic1 = g.s1[j % 4];
        voices[j]->ic2 = g.s2[j % 4];
    }
}

} // namespace

void FilterVoices(Voice* const* voices, const VoiceFilter* filters, float* const* blocks, int count)
{
    // Up to four voices need only one group, which skips the second recurrence.
    if (count <= 4) FilterLanes<1>(voices, filters, blocks, count);
    else FilterLanes<2>(voices, filters, blocks, count);
}

int MixVoice(Voice* v, const float* block, float* left, float* right, int add)
{
    // The gains ramp linearly from last block's values. Sample i uses step i+1, so the last sample
    // lands exactly on the target.
    const V4 l = Splat(v->gainLeft), r = Splat(v->gainRight);
    const V4 dl = Splat((v->targetLeft - v->gainLeft) * (1.0f / SYNTH_BLOCK));
    const V4 dr = Splat((v->targetRight - v->gainRight) * (1.0f / SYNTH_BLOCK));
    for (int i = 0; i < SYNTH_BLOCK; i += 4) {
        V4 x = Load(block + i), step = Load(Ramp.index + i) + 1.0f;
        V4 outL = x * (l + dl * step), outR = x * (r + dr * step);
        if (add) {
            outL += Load(left + i);
            outR += Load(right + i);
        }
        Store(left + i, outL);
        Store(right + i, outR);
    }
    v->gainLeft = v->targetLeft;
    v->gainRight = v->targetRight;
    // A finished envelope set a target of 0, so the voice has already faded. Returning 0 tells
    // ProduceBlock to drop it from the channel's count.
    if (v->amp.stage == ENV_OFF) v->active = 0;
    return v->active;
}
