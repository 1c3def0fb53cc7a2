// The Velunar synthesizer: renders patches and MIDI into 44.1 kHz stereo floats.
//
// The tune player is its only caller. What crosses this interface:
//   - a patch map and a globals block (binary formats of our own, documented in
//     synth/formats.md, versioned; out-of-range values are clamped on load),
//   - running-status MIDI byte streams ended by 0xFD,
//   - interleaved stereo float buffers,
//   - per-channel VU levels.
// Render and MIDI processing allocate nothing and take no lock.
#pragma once
#include <cstddef>
#include <cstdint>

struct SynthInstance;

// The rate the synthesizer's own lengths (delay and reverb lines) are given at, and
// the rate SynthCreate sets up.
constexpr int SynthReferenceRate = 44100;

// Allocation happens only here (never on the render path).
SynthInstance* SynthCreate();
void SynthDestroy(SynthInstance* synth);

// Clears the instance and loads the patch map (null/0 bytes = default patches).
// Silence afterwards. Returns 1, or 0 when the patch map is malformed (the
// instance is then cleared with default patches).
int SynthInit(SynthInstance* synth, const uint8_t* patchMap, size_t patchMapSize, int sampleRate);
// Global section (delay, reverb, compressor/limiter). Null/0 bytes = defaults. 1 or 0.
int SynthSetGlobals(SynthInstance* synth, const uint8_t* globals, size_t size);
// Speech texts: the first 64 of the 256 entries are taken (entries may be null).
void SynthSetSpeechTexts(SynthInstance* synth, const char* const* texts);
// Consumes running-status MIDI bytes up to the end mark 0xFD (or `maxBytes`).
void SynthProcessMidi(SynthInstance* synth, const uint8_t* midi, size_t maxBytes);
// Writes frames x 2 interleaved floats, adding to `buffer` when `add` is not 0.
void SynthRender(SynthInstance* synth, float* buffer, int frames, int add);
// VU mode 1 = measure per-channel levels while rendering; 0 = off (levels read 0).
void SynthSetVUMode(SynthInstance* synth, int mode);
// Current level of one channel (0..15); scale and ballistics in synth/formats.md.
void SynthGetChannelVU(const SynthInstance* synth, int channel, float* left, float* right);
