// The synthesizer instance: MIDI handling, channels, voice allocation, the
// block renderer and the per-channel VU levels.
//
// Sound is made in blocks of SYNTH_BLOCK frames; SynthRender hands out frames
// from the current block and makes the next one when it runs out, so MIDI
// takes effect at the next block boundary (at most 1.5 ms later at 44.1 kHz).
#include "synth/synth.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <new>
#if defined(__SSE__)
#include <xmmintrin.h>
#endif

#include "synth/dsp.h"
#include "synth/effects.h"
#include "synth/patch.h"
#include "synth/voice.h"

namespace {

constexpr int ChannelCount = 16;
constexpr int VoicesPerChannel = 8;
constexpr int SpeechEntries = 64;
// VU scale: one voice at full level (full velocity, envelope peak, patch and
// channel volume 1, centre pan) reads VuScale on each side.
constexpr float VuScale = 2.5f;
constexpr float VuReleaseSeconds = 0.15f;  // time constant of the fall
constexpr float MinRate = 8000.0f;

struct ChannelState {
    int program;
    int bendRaw;         // 0..16383
    uint8_t cc[8];       // controllers 1..7 (index 0 unused)
    ChannelControls controls;
    const BakedPatch* patch;
    Voice voices[VoicesPerChannel];
    int activeVoices;
    float side;             // the spread side of the next note (-1 or 1)
    float vuLeft, vuRight;  // ballistics state, audio thread only
    std::atomic<float> vuOutLeft, vuOutRight;
};

} // namespace

struct SynthInstance {
    float sampleRate;
    BakedPatch patches[SYNTH_MAX_PATCHES];
    SynthPatch loading[SYNTH_MAX_PATCHES];  // the patch map as read, before baking
    ChannelState channels[ChannelCount];
    EffectsSection fx;
    const char* speech[SpeechEntries];
    uint32_t noteOrder;
    uint32_t noiseSeed;
    std::atomic<int> vuMode;
    float vuReleaseCoef;
    float block[SYNTH_BLOCK * 2];  // interleaved output of the current block
    // Voices of the block being made: their oscillator/filter output and owner.
    alignas(64) float voiceBlocks[ChannelCount * VoicesPerChannel][SYNTH_BLOCK];
    Voice* preparedVoices[ChannelCount * VoicesPerChannel];
    int preparedChannels[ChannelCount * VoicesPerChannel];
    int blockPos;                  // frames of `block` already handed out
};

namespace {

void UpdateControls(ChannelState* c)
{
    ChannelControls& k = c->controls;
    k.bend = (c->bendRaw - 8192) / 8192.0f;
    k.modWheel = c->cc[1] / 127.0f;
    k.cutoffOffset = (c->cc[2] - 64) * 0.75f;
    k.resonanceOffset = (c->cc[3] - 64) / 64.0f;
    k.pan = (c->cc[6] - 64) / 64.0f;
    float v = c->cc[7] / 127.0f;
    k.gain = v * v;
}

void ResetControllers(ChannelState* c)
{
    c->bendRaw = 8192;
    c->cc[0] = 0;
    c->cc[1] = 0;    // modulation
    c->cc[2] = 64;   // cutoff offset (centre)
    c->cc[3] = 64;   // resonance offset (centre)
    c->cc[4] = 0;    // delay send
    c->cc[5] = 0;    // reverb send
    c->cc[6] = 64;   // pan (centre)
    c->cc[7] = 127;  // volume
    UpdateControls(c);
}

void ResetChannel(SynthInstance* s, ChannelState* c)
{
    c->program = 0;
    c->patch = &s->patches[0];
    ResetControllers(c);
    std::memset(c->voices, 0, sizeof c->voices);
    c->activeVoices = 0;
    c->side = -1.0f;
    c->vuLeft = c->vuRight = 0.0f;
    c->vuOutLeft.store(0.0f, std::memory_order_relaxed);
    c->vuOutRight.store(0.0f, std::memory_order_relaxed);
}

void NoteOn(SynthInstance* s, ChannelState* c, int note, int velocity)
{
    Voice* chosen = nullptr;
    int fresh = 0;
    // The same note sounding again retriggers its voice.
    for (Voice& v : c->voices)
        if (v.active && v.note == note) chosen = &v;
    if (!chosen)
        for (Voice& v : c->voices)
            if (!v.active) {
                chosen = &v;
                fresh = 1;
                break;
            }
    if (!chosen) {
        // Steal the oldest voice, preferring one already released.
        for (int releasedOnly = 1; releasedOnly >= 0 && !chosen; --releasedOnly)
            for (Voice& v : c->voices)
                if ((!releasedOnly || v.released) && (!chosen || int32_t(v.order - chosen->order) < 0))
                    chosen = &v;
    }
    if (!chosen->active) ++c->activeVoices;
    s->noiseSeed = s->noiseSeed * 1664525u + 1013904223u;
    StartVoice(chosen, c->patch, note, velocity, ++s->noteOrder, s->noiseSeed, fresh, c->side);
    c->side = -c->side;
}

void NoteOff(ChannelState* c, int note)
{
    for (Voice& v : c->voices)
        if (v.active && v.note == note) ReleaseVoice(&v);
}

void ControlChange(ChannelState* c, int number, int value)
{
    if (number >= 1 && number <= 7) {
        c->cc[number] = uint8_t(value);
        UpdateControls(c);
    } else if (number == 120) {  // all sound off
        for (Voice& v : c->voices) v.active = 0;
        c->activeVoices = 0;
    } else if (number == 121) {  // reset controllers
        ResetControllers(c);
    } else if (number == 123) {  // all notes off
        for (Voice& v : c->voices) ReleaseVoice(&v);
    }
}

void HandleMessage(SynthInstance* s, int status, int d1, int d2)
{
    ChannelState* c = &s->channels[status & 0x0F];
    switch (status & 0xF0) {
    case 0x80: NoteOff(c, d1); break;
    case 0x90:
        if (d2 == 0) NoteOff(c, d1);
        else NoteOn(s, c, d1, d2);
        break;
    case 0xB0: ControlChange(c, d1, d2); break;
    case 0xC0:
        c->program = d1;
        c->patch = &s->patches[d1];
        break;
    case 0xE0:
        c->bendRaw = d1 | (d2 << 7);
        UpdateControls(c);
        break;
    default: break;  // aftertouch: ignored
    }
}

void UpdateVU(SynthInstance* s, ChannelState* c)
{
    float left = 0.0f, right = 0.0f;
    if (c->activeVoices > 0 && s->vuMode.load(std::memory_order_relaxed)) {
        float sumL = 0.0f, sumR = 0.0f;
        for (const Voice& v : c->voices)
            if (v.active) {
                sumL += v.gainLeft * v.gainLeft;
                sumR += v.gainRight * v.gainRight;
            }
        const float scale = VuScale / SYNTH_VOICE_HEADROOM;
        left = scale * std::sqrt(sumL);
        right = scale * std::sqrt(sumR);
        float fallL = c->vuLeft * s->vuReleaseCoef, fallR = c->vuRight * s->vuReleaseCoef;
        left = left > fallL ? left : fallL;
        right = right > fallR ? right : fallR;
    }
    c->vuLeft = left;
    c->vuRight = right;
    c->vuOutLeft.store(left, std::memory_order_relaxed);
    c->vuOutRight.store(right, std::memory_order_relaxed);
}

void ProduceBlock(SynthInstance* s)
{
    // 1. Controls and oscillators of every active voice; filters in groups.
    int prepared = 0, waiting = 0;
    int sounded[ChannelCount] = {};
    Voice* group[SYNTH_FILTER_LANES];
    float* groupBlocks[SYNTH_FILTER_LANES];
    VoiceFilter groupFilters[SYNTH_FILTER_LANES];
    for (int ch = 0; ch < ChannelCount; ++ch) {
        ChannelState& c = s->channels[ch];
        if (c.activeVoices == 0) continue;
        sounded[ch] = 1;
        for (Voice& v : c.voices) {
            if (!v.active) continue;
            float* block = s->voiceBlocks[prepared];
            s->preparedVoices[prepared] = &v;
            s->preparedChannels[prepared] = ch;
            ++prepared;
            if (!PrepareVoice(&v, &c.controls, block, &groupFilters[waiting])) continue;
            group[waiting] = &v;
            groupBlocks[waiting] = block;
            if (++waiting == SYNTH_FILTER_LANES) {
                FilterVoices(group, groupFilters, groupBlocks, waiting);
                waiting = 0;
            }
        }
    }
    if (waiting > 0) FilterVoices(group, groupFilters, groupBlocks, waiting);

    // 2. Voices into their channels (in channel order: each channel's first voice
    // writes, the others add).
    float chL[ChannelCount][SYNTH_BLOCK], chR[ChannelCount][SYNTH_BLOCK];
    for (int n = 0; n < prepared; ++n) {
        int ch = s->preparedChannels[n];
        int add = n > 0 && s->preparedChannels[n - 1] == ch;
        if (!MixVoice(s->preparedVoices[n], s->voiceBlocks[n], chL[ch], chR[ch], add)) --s->channels[ch].activeVoices;
    }

    // 3. Channels into the dry mix and the effect sends; VU levels.
    // One record, so one clear instead of five.
    struct {
        float dryL[SYNTH_BLOCK], dryR[SYNTH_BLOCK];
        float delayL[SYNTH_BLOCK], delayR[SYNTH_BLOCK];
        float reverb[SYNTH_BLOCK];
    } bus = {};
    float* dryL = bus.dryL;
    float* dryR = bus.dryR;
    float* delayL = bus.delayL;
    float* delayR = bus.delayR;
    float* reverb = bus.reverb;
    for (int ch = 0; ch < ChannelCount; ++ch) {
        ChannelState& c = s->channels[ch];
        if (!sounded[ch]) {
            if (c.vuLeft != 0.0f || c.vuRight != 0.0f) UpdateVU(s, &c);
            continue;
        }
        UpdateVU(s, &c);
        const SynthPatch& p = c.patch->patch;
        float delaySend = Clampf(p.delaySend + c.cc[4] / 127.0f, 0.0f, 1.0f);
        float reverbSend = Clampf(p.reverbSend + c.cc[5] / 127.0f, 0.0f, 1.0f) * 0.5f;
        const float* l = chL[ch];
        const float* r = chR[ch];
        for (int i = 0; i < SYNTH_BLOCK; ++i) {
            dryL[i] += l[i];
            dryR[i] += r[i];
        }
        if (delaySend > 0.0f)
            for (int i = 0; i < SYNTH_BLOCK; ++i) {
                delayL[i] += l[i] * delaySend;
                delayR[i] += r[i] * delaySend;
            }
        if (reverbSend > 0.0f)
            for (int i = 0; i < SYNTH_BLOCK; ++i) reverb[i] += (l[i] + r[i]) * reverbSend;
    }
    RunDelay(&s->fx.delay, delayL, delayR, dryL, dryR);
    RunReverb(&s->fx.reverb, reverb, dryL, dryR);
    RunMaster(&s->fx.master, dryL, dryR, s->block);
    s->blockPos = 0;
}

} // namespace

SynthInstance* SynthCreate()
{
    SynthInstance* s = new (std::nothrow) SynthInstance();
    if (s) SynthInit(s, nullptr, 0, SynthReferenceRate);
    return s;
}

void SynthDestroy(SynthInstance* synth)
{
    delete synth;
}

int SynthInit(SynthInstance* s, const uint8_t* patchMap, size_t patchMapSize, int sampleRate)
{
    if (!s) return 0;
    float rate = float(sampleRate);
    s->sampleRate = rate < MinRate ? MinRate : (rate > SYNTH_MAX_RATE ? float(SYNTH_MAX_RATE) : rate);
    SynthPatch* patches = s->loading;
    int ok = 1;
    if (patchMap && patchMapSize > 0) {
        ok = SynthReadPatchMap(patchMap, patchMapSize, patches) > 0;
    } else {
        SynthReadPatchMap(nullptr, 0, patches);
    }
    for (int i = 0; i < SYNTH_MAX_PATCHES; ++i) BakePatch(&patches[i], s->sampleRate, &s->patches[i]);
    for (ChannelState& c : s->channels) ResetChannel(s, &c);
    SynthGlobals globals;
    SynthDefaultGlobals(&globals);
    ConfigureEffects(&s->fx, &globals, s->sampleRate, 1);
    for (const char*& t : s->speech) t = nullptr;
    s->noteOrder = 0;
    s->noiseSeed = 0x2545F491u;
    s->vuReleaseCoef = std::exp(-SYNTH_BLOCK / (VuReleaseSeconds * s->sampleRate));
    std::memset(s->block, 0, sizeof s->block);
    s->blockPos = SYNTH_BLOCK;
    return ok;
}

int SynthSetGlobals(SynthInstance* s, const uint8_t* data, size_t size)
{
    if (!s) return 0;
    SynthGlobals globals;
    int ok = 1;
    if (data && size > 0) ok = SynthReadGlobals(data, size, &globals);
    else SynthDefaultGlobals(&globals);
    ConfigureEffects(&s->fx, &globals, s->sampleRate, 0);
    return ok;
}

void SynthSetSpeechTexts(SynthInstance* s, const char* const* texts)
{
    if (!s) return;
    for (int i = 0; i < SpeechEntries; ++i) s->speech[i] = texts ? texts[i] : nullptr;
}

void SynthProcessMidi(SynthInstance* s, const uint8_t* midi, size_t maxBytes)
{
    if (!s || !midi) return;
    int status = 0;
    size_t i = 0;
    while (i < maxBytes) {
        uint8_t b = midi[i];
        if (b == 0xFD) break;
        if (b >= 0xF8) {  // real-time bytes: ignored, running status kept
            ++i;
            continue;
        }
        if (b >= 0xF0) {  // system messages: ignored with their data
            status = 0;
            ++i;
            continue;
        }
        if (b & 0x80) {
            status = b;
            ++i;
            continue;
        }
        if (status == 0) {  // data with no status: skipped
            ++i;
            continue;
        }
        int kind = status & 0xF0;
        if (kind == 0xC0 || kind == 0xD0) {
            HandleMessage(s, status, b, 0);
            ++i;
            continue;
        }
        if (i + 1 >= maxBytes) break;
        uint8_t b2 = midi[i + 1];
        if (b2 & 0x80) {  // cut short: the lone data byte is dropped
            ++i;
            continue;
        }
        HandleMessage(s, status, b, b2);
        i += 2;
    }
}

void SynthRender(SynthInstance* s, float* buffer, int frames, int add)
{
    if (!s || !buffer) return;
#if defined(__SSE__)
    // Decaying filters and reverb tails must not fall into slow denormals.
    const unsigned int savedCsr = _mm_getcsr();
    _mm_setcsr(savedCsr | 0x8040);  // flush-to-zero, denormals-are-zero
#endif
    while (frames > 0) {
        if (s->blockPos >= SYNTH_BLOCK) ProduceBlock(s);
        int n = SYNTH_BLOCK - s->blockPos;
        n = n < frames ? n : frames;
        const float* src = s->block + 2 * s->blockPos;
        if (add)
            for (int i = 0; i < 2 * n; ++i) buffer[i] += src[i];
        else
            std::memcpy(buffer, src, sizeof(float) * 2 * n);
        buffer += 2 * n;
        frames -= n;
        s->blockPos += n;
    }
#if defined(__SSE__)
    _mm_setcsr(savedCsr);
#endif
}

void SynthSetVUMode(SynthInstance* s, int mode)
{
    if (!s) return;
    s->vuMode.store(mode ? 1 : 0, std::memory_order_relaxed);
}

void SynthGetChannelVU(const SynthInstance* s, int channel, float* left, float* right)
{
    float l = 0.0f, r = 0.0f;
    if (s && channel >= 0 && channel < ChannelCount && s->vuMode.load(std::memory_order_relaxed)) {
        l = s->channels[channel].vuOutLeft.load(std::memory_order_relaxed);
        r = s->channels[channel].vuOutRight.load(std::memory_order_relaxed);
    }
    if (left) *left = l;
    if (right) *right = r;
}
