// Voice rendering. Per block: controls (envelopes, LFO, pitch, filter
// coefficients, gains) are computed once; per sample: oscillators, the filter
// and the gain ramps.
#include "synth/voice.h"

#include <cmath>

#include "synth/dsp.h"

namespace {

constexpr float EnvelopeEnd = 0.001f;  // -60 dB: decay and release times are measured to here
constexpr float Ln1000 = 6.9077553f;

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
    switch (e->stage) {
    case ENV_ATTACK:
        e->level += r.attackStep;
        if (e->level >= 1.0f) {
            e->level = 1.0f;
            e->stage = ENV_DECAY;
        }
        break;
    case ENV_DECAY:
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

float LfoValue(int wave, float phase)
{
    switch (wave) {
    case SYNTH_LFO_TRIANGLE: return TrianglePhase(phase);
    case SYNTH_LFO_SQUARE: return phase < 0.5f ? 1.0f : -1.0f;
    case SYNTH_LFO_SAW: return 1.0f - 2.0f * phase;
    default: return SinePhase(phase);
    }
}

// Oscillator loops, one per wave so the inner loop has no switch. `Add` adds to out.
template <int Wave, int Add>
void RunOscillator(float* out, float* phaseIO, float inc, float dinc, float level, float width, uint32_t* noise)
{
    float phase = *phaseIO;
    for (int i = 0; i < SYNTH_BLOCK; ++i) {
        float v;
        if constexpr (Wave == SYNTH_WAVE_SAW) {
            v = 2.0f * phase - 1.0f - PolyBlep(phase, inc);
        } else if constexpr (Wave == SYNTH_WAVE_PULSE) {
            float t2 = phase - width;
            t2 += t2 < 0.0f ? 1.0f : 0.0f;
            v = (phase < width ? 1.0f : -1.0f) + PolyBlep(phase, inc) - PolyBlep(t2, inc);
        } else if constexpr (Wave == SYNTH_WAVE_TRIANGLE) {
            v = TrianglePhase(phase);
        } else if constexpr (Wave == SYNTH_WAVE_SINE) {
            v = SinePhase(phase);
        } else {
            v = NextNoise(noise);
        }
        if constexpr (Add) out[i] += v * level;
        else out[i] = v * level;
        phase += inc;
        phase -= phase >= 1.0f ? 1.0f : 0.0f;
        inc += dinc;
    }
    *phaseIO = phase;
}

typedef void (*OscillatorFn)(float*, float*, float, float, float, float, uint32_t*);
const OscillatorFn OscillatorTable[2][SYNTH_WAVE_COUNT] = {
    {RunOscillator<0, 0>, RunOscillator<1, 0>, RunOscillator<2, 0>, RunOscillator<3, 0>, RunOscillator<4, 0>},
    {RunOscillator<0, 1>, RunOscillator<1, 1>, RunOscillator<2, 1>, RunOscillator<3, 1>, RunOscillator<4, 1>},
};

// Trapezoidal state-variable filter, one mode per instance of the loop.
template <int Mode>
void RunFilter(float* buf, float* ic1io, float* ic2io, float g, float k)
{
    float a1 = 1.0f / (1.0f + g * (g + k));
    float a2 = g * a1;
    float a3 = g * a2;
    float ic1 = *ic1io, ic2 = *ic2io;
    for (int i = 0; i < SYNTH_BLOCK; ++i) {
        float v0 = buf[i];
        float v3 = v0 - ic2;
        float v1 = a1 * ic1 + a2 * v3;
        float v2 = ic2 + a2 * ic1 + a3 * v3;
        ic1 = 2.0f * v1 - ic1;
        ic2 = 2.0f * v2 - ic2;
        if constexpr (Mode == SYNTH_FILTER_LOWPASS) buf[i] = v2;
        else if constexpr (Mode == SYNTH_FILTER_BANDPASS) buf[i] = v1;
        else buf[i] = v0 - k * v1 - v2;
    }
    *ic1io = ic1;
    *ic2io = ic2;
}

} // namespace

void BakePatch(const SynthPatch* patch, float sampleRate, BakedPatch* baked)
{
    baked->patch = *patch;
    baked->amp = BakeEnvelope(patch->ampEnv, sampleRate);
    baked->mod = BakeEnvelope(patch->modEnv, sampleRate);
    baked->lfoStep = patch->lfoRate * SYNTH_BLOCK / sampleRate;
    baked->pitchEnvCoef = std::exp(-float(SYNTH_BLOCK) / (patch->pitchEnvDecay * sampleRate));
    baked->cutoffNote = 69.0f + 12.0f * std::log2(patch->cutoff / 440.0f);
    baked->noteToInc = 440.0f / sampleRate;
}

void StartVoice(Voice* v, const BakedPatch* baked, int note, int velocity, uint32_t order, uint32_t seed, int fresh)
{
    const SynthPatch& p = baked->patch;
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
    v->velocity = velocity / 127.0f;
    v->velocityGain = 1.0f - p.velocitySens * (1.0f - v->velocity * v->velocity);
    v->amp.stage = ENV_ATTACK;
    v->mod.stage = ENV_ATTACK;
    v->pitchEnv = p.pitchEnvAmount;
    v->lfoPhase = 0.0f;
}

void ReleaseVoice(Voice* v)
{
    if (!v->active || v->released) return;
    v->released = 1;
    v->amp.stage = v->amp.level > 0.0f ? ENV_RELEASE : ENV_OFF;
    if (v->mod.stage != ENV_OFF) v->mod.stage = ENV_RELEASE;
}

int RenderVoice(Voice* v, const ChannelControls* c, float* left, float* right)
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

    float semis = float(v->note) - 69.0f + c->bend * p.bendRange + pitchEnv +
                  lfo * (p.lfoPitch + c->modWheel * p.modWheelPitch);
    float out[SYNTH_BLOCK];
    int wrote = 0;
    for (int o = 0; o < 2; ++o) {
        const SynthOscillator& osc = p.osc[o];
        float inc = b.noteToInc * std::exp2((semis + osc.transpose + osc.detune * 0.01f) * (1.0f / 12.0f));
        inc = inc < 0.49f ? inc : 0.49f;
        float start = v->inc[o] > 0.0f ? v->inc[o] : inc;
        v->inc[o] = inc;
        if (osc.level <= 0.0f) continue;
        OscillatorTable[wrote][osc.wave](out, &v->phase[o], start, (inc - start) * (1.0f / SYNTH_BLOCK), osc.level,
                                         osc.pulseWidth, &v->noise);
        wrote = 1;
    }
    if (!wrote)
        for (int i = 0; i < SYNTH_BLOCK; ++i) out[i] = 0.0f;

    if (p.filterMode != SYNTH_FILTER_OFF) {
        float note = b.cutoffNote + p.keyTrack * (float(v->note) - 60.0f) + p.filterEnvAmount * mod +
                     p.lfoFilter * lfo + p.velocityToFilter * v->velocity + c->cutoffOffset;
        float fc = 440.0f * std::exp2((note - 69.0f) * (1.0f / 12.0f));
        float w = Clampf(fc * b.noteToInc / 440.0f, 0.00005f, 0.49f);  // cycles per sample
        float g = std::tan(3.14159265f * w);
        float k = 2.0f - 1.96f * Clampf(p.resonance + c->resonanceOffset, 0.0f, 1.0f);
        switch (p.filterMode) {
        case SYNTH_FILTER_LOWPASS: RunFilter<SYNTH_FILTER_LOWPASS>(out, &v->ic1, &v->ic2, g, k); break;
        case SYNTH_FILTER_BANDPASS: RunFilter<SYNTH_FILTER_BANDPASS>(out, &v->ic1, &v->ic2, g, k); break;
        default: RunFilter<SYNTH_FILTER_HIGHPASS>(out, &v->ic1, &v->ic2, g, k); break;
        }
    }

    float pan = Clampf(p.pan + c->pan, -1.0f, 1.0f);
    float tremolo = 1.0f - p.lfoAmp * (0.5f + 0.5f * lfo);
    float gain = amp * tremolo * v->velocityGain * p.volume * c->gain * SYNTH_VOICE_HEADROOM;
    float gl = gain * (pan > 0.0f ? 1.0f - pan : 1.0f);
    float gr = gain * (pan < 0.0f ? 1.0f + pan : 1.0f);
    float l = v->gainLeft, r = v->gainRight;
    float dl = (gl - l) * (1.0f / SYNTH_BLOCK), dr = (gr - r) * (1.0f / SYNTH_BLOCK);
    for (int i = 0; i < SYNTH_BLOCK; ++i) {
        l += dl;
        r += dr;
        left[i] += out[i] * l;
        right[i] += out[i] * r;
    }
    v->gainLeft = gl;
    v->gainRight = gr;
    if (v->amp.stage == ENV_OFF) v->active = 0;
    return v->active;
}
