// Global effects. The reverb is a feedback delay network: two input
// diffusers, eight damped delay lines mixed through a Householder matrix.
#include "synth/effects.h"

#include <cmath>
#include <cstring>

#include "synth/dsp.h"
#include "synth/synth.h"

namespace {

constexpr float Ln1000 = 6.9077553f;
constexpr float Ceiling = 0.8414f;        // the limiter's true-peak ceiling, -1.5 dB (gain steps between blocks may add a little)
constexpr float LimiterRelease = 0.08f;   // seconds: the limiter's gain recovers with this time constant
constexpr float DcCorner = 8.0f;          // Hz: the DC blocker's corner
constexpr float SilentLevel = 1e-5f;      // below this an effect's output counts as silent
constexpr int ReverbLineBase[REVERB_LINES] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
constexpr int DiffuserBase[REVERB_DIFFUSERS] = {225, 556};
constexpr float DiffuserGain = 0.6f;

int Scaled(int base44k, float sampleRate, int maximum)
{
    int n = int(base44k * sampleRate / float(SynthReferenceRate));
    return n < 1 ? 1 : (n > maximum ? maximum : n);
}

int IsSilent(const float* a, const float* b)
{
    float m = PeakOf(a, SYNTH_BLOCK);
    if (b) m = PeakOf(b, SYNTH_BLOCK, m);
    return m < SilentLevel;
}

// Counts quiet blocks; an effect sleeps once its lines have emptied.
int ShouldSleep(int inputSilent, int* quietBlocks, int limit)
{
    if (!inputSilent) {
        *quietBlocks = 0;
        return 0;
    }
    return *quietBlocks >= limit;
}

} // namespace

void ConfigureEffects(EffectsSection* fx, const SynthGlobals* g, float sampleRate, int clear)
{
    const float blockSeconds = SYNTH_BLOCK / sampleRate;

    DelayEffect& d = fx->delay;
    if (clear) {
        std::memset(d.line, 0, sizeof d.line);
        d.pos = 0;
        d.lowpass[0] = d.lowpass[1] = 0.0f;
        d.quietBlocks = 0;
    }
    d.length[0] = Scaled(int(g->delayTimeLeft * float(SynthReferenceRate)), sampleRate, DELAY_MAX_FRAMES - 1);
    d.length[1] = Scaled(int(g->delayTimeRight * float(SynthReferenceRate)), sampleRate, DELAY_MAX_FRAMES - 1);
    d.feedback = g->delayFeedback;
    d.cross = g->delayCross;
    d.damping = 1.0f - 0.9f * g->delayDamping;
    d.level = g->delayLevel;

    ReverbEffect& r = fx->reverb;
    if (clear) {
        std::memset(r.line, 0, sizeof r.line);
        std::memset(r.diffuser, 0, sizeof r.diffuser);
        std::memset(r.lowpass, 0, sizeof r.lowpass);
        std::memset(r.pos, 0, sizeof r.pos);
        std::memset(r.diffuserPos, 0, sizeof r.diffuserPos);
        r.quietBlocks = 0;
    }
    float rt60 = 0.2f + 7.8f * g->reverbSize * g->reverbSize;
    for (int k = 0; k < REVERB_LINES; ++k) {
        r.length[k] = Scaled(ReverbLineBase[k], sampleRate, REVERB_LINE_MAX);
        if (r.pos[k] >= r.length[k]) r.pos[k] = 0;
        r.gain[k] = std::exp(-Ln1000 * r.length[k] / (rt60 * sampleRate));
        std::memcpy(r.line[k] + r.length[k], r.line[k], sizeof(float) * SYNTH_BLOCK);
    }
    for (int k = 0; k < REVERB_DIFFUSERS; ++k) {
        r.diffuserLength[k] = Scaled(DiffuserBase[k], sampleRate, REVERB_DIFFUSER_MAX);
        if (r.diffuserPos[k] >= r.diffuserLength[k]) r.diffuserPos[k] = 0;
    }
    r.damping = 1.0f - 0.85f * g->reverbDamping;
    r.level = g->reverbLevel;

    MasterDynamics& m = fx->master;
    m.threshold = g->compThreshold;
    m.ratio = g->compRatio;
    m.attackCoef = std::exp(-blockSeconds / g->compAttack);
    m.releaseCoef = std::exp(-blockSeconds / g->compRelease);
    m.volume = g->masterVolume;
    m.limitReleaseCoef = std::exp(-blockSeconds / LimiterRelease);
    m.dcCoef = std::exp(-2.0f * 3.14159265f * DcCorner / sampleRate);
    for (int q = 0; q < MASTER_PHASES - 1; ++q)
        for (int t = 0; t < MASTER_TAPS; ++t) {
            // Hann-windowed sinc centred between taps MASTER_LOOKAHEAD-1 and MASTER_LOOKAHEAD.
            double d = double(t - (MASTER_LOOKAHEAD - 1)) - double(q + 1) / MASTER_PHASES;
            double window = 0.5 + 0.5 * std::cos(3.14159265358979 * d / (MASTER_LOOKAHEAD + 0.5));
            m.taps[q][t] = float(std::sin(3.14159265358979 * d) / (3.14159265358979 * d) * window);
        }
    if (clear) {
        m.reductionDb = 0.0f;
        m.limit = 1.0f;
        m.gain = m.volume;
        std::memset(m.dcIn, 0, sizeof m.dcIn);
        std::memset(m.dcOut, 0, sizeof m.dcOut);
        std::memset(m.history, 0, sizeof m.history);
    }
}

void RunDelay(DelayEffect* d, const float* sendLeft, const float* sendRight, float* left, float* right)
{
    int longest = d->length[0] > d->length[1] ? d->length[0] : d->length[1];
    if (ShouldSleep(IsSilent(sendLeft, sendRight), &d->quietBlocks, longest / SYNTH_BLOCK + 2)) return;
    // The loop works on local copies: the compiler cannot tell the lines'
    // stores from the settings and the low-pass states, and would reload them.
    float outL[SYNTH_BLOCK], outR[SYNTH_BLOCK];
    float* lineL = d->line[0];
    float* lineR = d->line[1];
    const int lengthL = d->length[0], lengthR = d->length[1];
    const float damping = d->damping, feedback = d->feedback, cross = d->cross, stay = 1.0f - cross;
    const float level = d->level;
    float lowL = d->lowpass[0], lowR = d->lowpass[1];
    int pos = d->pos;
    for (int i = 0; i < SYNTH_BLOCK; ++i) {
        int readL = pos - lengthL;
        int readR = pos - lengthR;
        readL += readL < 0 ? DELAY_MAX_FRAMES : 0;
        readR += readR < 0 ? DELAY_MAX_FRAMES : 0;
        float l = lineL[readL];
        float r = lineR[readR];
        lowL += damping * (l - lowL);
        lowR += damping * (r - lowR);
        lineL[pos] = sendLeft[i] + feedback * (stay * lowL + cross * lowR);
        lineR[pos] = sendRight[i] + feedback * (stay * lowR + cross * lowL);
        outL[i] = l * level;
        outR[i] = r * level;
        if (++pos == DELAY_MAX_FRAMES) pos = 0;
    }
    d->lowpass[0] = lowL;
    d->lowpass[1] = lowR;
    d->pos = pos;
    for (int i = 0; i < SYNTH_BLOCK; ++i) {
        left[i] += outL[i];
        right[i] += outR[i];
    }
    d->quietBlocks = IsSilent(outL, outR) ? d->quietBlocks + 1 : 0;
}

void RunReverb(ReverbEffect* r, const float* send, float* left, float* right)
{
    if (ShouldSleep(IsSilent(send, nullptr), &r->quietBlocks, REVERB_LINE_MAX / SYNTH_BLOCK + 2)) return;
    // Input diffusers (all-pass), one after the other over the block. A diffuser
    // may be shorter than a block, so it runs in stretches that never pass its
    // end: what one stretch writes, a later one reads.
    float x[SYNTH_BLOCK];
    for (int k = 0; k < REVERB_DIFFUSERS; ++k) {
        float* buf = r->diffuser[k];
        const float* input = k == 0 ? send : x;
        const int length = r->diffuserLength[k];
        int p = r->diffuserPos[k];
        for (int i = 0; i < SYNTH_BLOCK;) {
            int n = length - p;
            n = n < SYNTH_BLOCK - i ? n : SYNTH_BLOCK - i;
            float* b = buf + p;
            const float* u = input + i;
            float* v = x + i;
            int j = 0;
            for (; j + 4 <= n; j += 4) {
                V4 in = Load(u + j);
                V4 y = Load(b + j) - DiffuserGain * in;
                Store(b + j, in + DiffuserGain * y);
                Store(v + j, y);
            }
            for (; j < n; ++j) {
                float in = u[j];
                float y = b[j] - DiffuserGain * in;
                b[j] = in + DiffuserGain * y;
                v[j] = y;
            }
            i += n;
            p += n;
            if (p == length) p = 0;
        }
        r->diffuserPos[k] = p;
    }
    // Every line is longer than a block, so a whole block is read before any
    // of it is written back: read and damp, mix, write, each as a pass of its own.
    float o[REVERB_LINES][SYNTH_BLOCK];
    float* at[REVERB_LINES];  // this block in each line
    float* rows[REVERB_LINES];
    for (int k = 0; k < REVERB_LINES; ++k) {
        at[k] = r->line[k] + r->pos[k];
        rows[k] = o[k];
    }
    // Damping: a one-pole low-pass per line, four lines side by side (each 4 x 4
    // stretch transposed so a vector holds one sample of four lines); the two
    // groups of lines are separate variables so their recurrences overlap.
    static_assert(REVERB_LINES == 8, "two groups of four lines");
    const V4 keep = Splat(1.0f - r->damping);
    V4 take[2], state[2];
    for (int k = 0; k < REVERB_LINES; ++k) {
        take[k / 4][k % 4] = r->damping * r->gain[k];
        state[k / 4][k % 4] = r->lowpass[k];
    }
    V4 stateA = state[0], stateB = state[1];
    for (int i = 0; i < SYNTH_BLOCK; i += 4) {
        V4 a[4], b[4];
        LoadColumns(at, i, a);
        LoadColumns(at + 4, i, b);
#pragma GCC unroll 4
        for (int step = 0; step < 4; ++step) {
            a[step] = stateA = keep * stateA + take[0] * a[step];
            b[step] = stateB = keep * stateB + take[1] * b[step];
        }
        StoreColumns(rows, i, a);
        StoreColumns(rows + 4, i, b);
    }
    state[0] = stateA;
    state[1] = stateB;
    for (int k = 0; k < REVERB_LINES; ++k) r->lowpass[k] = state[k / 4][k % 4];
    const float wet = r->level * 0.35f;
    float sum[SYNTH_BLOCK];
    for (int i = 0; i < SYNTH_BLOCK; i += 4) {
        V4 l[REVERB_LINES];
        for (int k = 0; k < REVERB_LINES; ++k) l[k] = Load(o[k] + i);
        V4 a = l[0] + l[2] + l[4] + l[6];
        V4 b = l[1] + l[3] + l[5] + l[7];
        Store(sum + i, (a + b) * (2.0f / REVERB_LINES));
        Store(left + i, Load(left + i) + wet * (a - b));
        Store(right + i, Load(right + i) + wet * (l[0] + l[1] - l[2] - l[3] + l[4] + l[5] - l[6] - l[7]));
    }
    float peak = PeakOf(&o[0][0], REVERB_LINES * SYNTH_BLOCK);
    for (int k = 0; k < REVERB_LINES; ++k) {
        const V4 sign = Splat((k & 1) ? -1.0f : 1.0f);
        for (int i = 0; i < SYNTH_BLOCK; i += 4)
            Store(at[k] + i, Load(o[k] + i) - Load(sum + i) + sign * Load(x + i));
        // What went past the line's end belongs at its start; the copy of the
        // first block follows any change to it.
        float* line = r->line[k];
        const int length = r->length[k], pos = r->pos[k];
        if (pos + SYNTH_BLOCK > length) std::memcpy(line, line + length, sizeof(float) * (pos + SYNTH_BLOCK - length));
        if (pos < SYNTH_BLOCK || pos + SYNTH_BLOCK > length)
            std::memcpy(line + length, line, sizeof(float) * SYNTH_BLOCK);
        r->pos[k] = (pos + SYNTH_BLOCK) % length;
    }
    r->quietBlocks = peak * wet < SilentLevel ? r->quietBlocks + 1 : 0;
}

void RunMaster(MasterDynamics* m, const float* left, const float* right, float* out)
{
    // DC blocker into a window of the history and this block; the SYNTH_BLOCK
    // frames of the window from Start on are the ones sent out now.
    constexpr int Start = MASTER_HISTORY - MASTER_LOOKAHEAD;
    alignas(16) float w[2][MASTER_HISTORY + SYNTH_BLOCK];
    const float* in[2] = {left, right};
    for (int c = 0; c < 2; ++c) {
        std::memcpy(w[c], m->history[c], sizeof m->history[c]);
        float x1 = m->dcIn[c], y1 = m->dcOut[c];
        const float pole = m->dcCoef;
        float* dst = w[c] + MASTER_HISTORY;
        if (x1 == 0.0f && y1 < SilentLevel && y1 > -SilentLevel && PeakOf(in[c], SYNTH_BLOCK) == 0.0f) {
            // Silence in and only a faint tail left: silence out, exactly.
            y1 = 0.0f;
            std::memset(dst, 0, sizeof(float) * SYNTH_BLOCK);
        } else {
            for (int i = 0; i < SYNTH_BLOCK; ++i) {
                float x = in[c][i];
                y1 = x - x1 + pole * y1;
                x1 = x;
                dst[i] = y1;
            }
        }
        m->dcIn[c] = x1;
        m->dcOut[c] = y1;
        std::memcpy(m->history[c], w[c] + SYNTH_BLOCK, sizeof m->history[c]);
    }
    // Peaks of the frames going out and of the waveform between them (eight
    // times oversampled; the taps of the last interval reach the newest frame).
    V4 top = Splat(0.0f);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < SYNTH_BLOCK; i += 4) {
            const float* x = w[c] + Start + i - (MASTER_LOOKAHEAD - 1);
            top = Max(top, Abs(Load(x + MASTER_LOOKAHEAD - 1)));
            for (int q = 0; q < MASTER_PHASES - 1; ++q) {
                V4 sum = Splat(0.0f);
                for (int t = 0; t < MASTER_TAPS; ++t) sum += m->taps[q][t] * Load(x + t);
                top = Max(top, Abs(sum));
            }
        }
    float peak = top[0] > top[1] ? top[0] : top[1];
    peak = peak > top[2] ? peak : top[2];
    peak = peak > top[3] ? peak : top[3];
    // Compressor: gain reduction in dB from the block's peak, smoothed.
    float level = peak * m->volume;
    float levelDb = level > 1e-9f ? 20.0f * std::log10(level) : -180.0f;
    float over = levelDb - m->threshold;
    float target = over > 0.0f ? over * (1.0f - 1.0f / m->ratio) : 0.0f;
    float coef = target > m->reductionDb ? m->attackCoef : m->releaseCoef;
    m->reductionDb = target + (m->reductionDb - target) * coef;
    float gain = m->volume * std::pow(10.0f, -m->reductionDb * 0.05f);
    // Limiter: what the block needs applies at once (the peak may be its first
    // frame); the gain recovers smoothly, so a loud stretch is not modulated
    // block by block.
    float needed = peak * gain > Ceiling ? Ceiling / (peak * gain) : 1.0f;
    m->limit = needed < m->limit ? needed : needed + (m->limit - needed) * m->limitReleaseCoef;
    gain *= m->limit;
    // A falling gain applies at once; a rising one ramps, never above its target.
    float g = gain < m->gain ? gain : m->gain;
    float dg = (gain - g) * (1.0f / SYNTH_BLOCK);
    const float* l = w[0] + Start;
    const float* r = w[1] + Start;
    for (int i = 0; i < SYNTH_BLOCK; ++i) {
        g += dg;
        out[2 * i] = l[i] * g;
        out[2 * i + 1] = r[i] * g;
    }
    m->gain = gain;
}
