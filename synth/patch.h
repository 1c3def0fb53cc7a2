// Patches and synthesizer globals as plain records, and their binary formats.
//
// A patch map is up to 128 patches (one per MIDI program); the globals block
// holds the delay, reverb and master compressor/limiter settings. The binary
// layouts are described in synth/formats.md. Writers build records here and
// serialise them; the synthesizer reads them back with the same functions,
// clamping every value into its documented range.
#pragma once
#include <cstddef>
#include <cstdint>

enum SynthWave {
    SYNTH_WAVE_SAW = 0,
    SYNTH_WAVE_PULSE = 1,
    SYNTH_WAVE_TRIANGLE = 2,
    SYNTH_WAVE_SINE = 3,
    SYNTH_WAVE_NOISE = 4,
    SYNTH_WAVE_COUNT
};

enum SynthFilterMode {
    SYNTH_FILTER_OFF = 0,
    SYNTH_FILTER_LOWPASS = 1,
    SYNTH_FILTER_BANDPASS = 2,
    SYNTH_FILTER_HIGHPASS = 3,
    SYNTH_FILTER_COUNT
};

enum SynthLfoWave {
    SYNTH_LFO_SINE = 0,
    SYNTH_LFO_TRIANGLE = 1,
    SYNTH_LFO_SQUARE = 2,
    SYNTH_LFO_SAW = 3,
    SYNTH_LFO_COUNT
};

enum SynthPreset {
    SYNTH_PRESET_KICK = 0,
    SYNTH_PRESET_SNARE = 1,
    SYNTH_PRESET_CLAP = 2,
    SYNTH_PRESET_HAT = 3,
    SYNTH_PRESET_BASS = 4,
    SYNTH_PRESET_PAD = 5,
    SYNTH_PRESET_BELL = 6,
    SYNTH_PRESET_LEAD = 7,
    SYNTH_PRESET_ARP = 8,
    SYNTH_PRESET_COUNT
};

constexpr int SYNTH_MAX_PATCHES = 128;

// Times are seconds, levels 0..1.
struct SynthEnvelope {
    float attack;
    float decay;
    float sustain;
    float release;
};

struct SynthOscillator {
    int wave;          // SynthWave
    float level;       // 0..1 mix level
    float transpose;   // semitones, -48..48
    float detune;      // cents, -100..100
    float pulseWidth;  // pulse wave duty, 0.02..0.98
};

struct SynthPatch {
    SynthOscillator osc[2];
    // Filter: cutoff in Hz at middle C (note 60) before modulation.
    int filterMode;        // SynthFilterMode
    float cutoff;          // 20..20000 Hz
    float resonance;       // 0..1 (1 = close to self-oscillation)
    float filterEnvAmount; // semitones of cutoff at full modulation envelope, -96..96
    float keyTrack;        // 0..1: cutoff follows the note (1 = exactly)
    float velocityToFilter;// semitones of cutoff at full velocity, -48..48
    SynthEnvelope ampEnv;
    SynthEnvelope modEnv;  // drives the filter
    // LFO, restarted on every note.
    int lfoWave;           // SynthLfoWave
    float lfoRate;         // 0.01..40 Hz
    float lfoPitch;        // vibrato depth, semitones 0..12
    float lfoFilter;       // cutoff depth, semitones 0..48
    float lfoAmp;          // tremolo depth 0..1
    float modWheelPitch;   // extra vibrato at full modulation (controller 1), semitones 0..12
    // Pitch envelope: starts `pitchEnvAmount` semitones off and decays to 0.
    float pitchEnvAmount;  // -48..48 semitones
    float pitchEnvDecay;   // 0.001..5 s (time constant)
    float velocitySens;    // 0..1: 0 = velocity ignored, 1 = gain follows velocity squared
    float volume;          // 0..2, 1 = normal
    float pan;             // -1 left .. 1 right
    float bendRange;       // semitones for full pitch bend, 0..24
    float delaySend;       // 0..1
    float reverbSend;      // 0..1
    // Voices of the channel alternate this far left and right of the pan (note by
    // note), so chords and arpeggios spread over the stereo field. Version 2.
    float spread;          // 0..1
};

struct SynthGlobals {
    float delayTimeLeft;   // 0.001..2 s
    float delayTimeRight;  // 0.001..2 s
    float delayFeedback;   // 0..0.95
    float delayCross;      // 0..1: share of the feedback crossing to the other side (ping-pong)
    float delayDamping;    // 0..1: low-pass in the feedback path
    float delayLevel;      // 0..1 wet level
    float reverbSize;      // 0..1 room size (decay time 0.2..8 s)
    float reverbDamping;   // 0..1 high-frequency damping
    float reverbLevel;     // 0..1 wet level
    float compThreshold;   // -40..0 dB
    float compRatio;       // 1..20
    float compAttack;      // 0.0005..0.2 s
    float compRelease;     // 0.01..2 s
    float masterVolume;    // 0..4 (gain before the compressor)
};

// Plain defaults: a saw-and-pulse voice through a gentle low-pass.
void SynthDefaultPatch(SynthPatch* patch);
// Presets for the usual roles of a tune (SynthPreset). 1, or 0 (default patch) when unknown.
int SynthPresetPatch(int preset, SynthPatch* patch);
void SynthDefaultGlobals(SynthGlobals* globals);
// Brings every field into its range; NaN becomes the default value.
void SynthClampPatch(SynthPatch* patch);
void SynthClampGlobals(SynthGlobals* globals);

// Bytes a patch map of `count` patches takes.
size_t SynthPatchMapSize(int count);
// Serialises `count` (1..128) patches; returns the bytes written, or 0 when
// `count` is out of range or `capacity` is too small.
size_t SynthWritePatchMap(const SynthPatch* patches, int count, uint8_t* out, size_t capacity);
// Reads a patch map into `patches` (room for 128); every patch past the map's
// count gets the default patch. Returns the count read (1..128), or 0 when the
// data is malformed (then all 128 are defaults).
int SynthReadPatchMap(const uint8_t* data, size_t size, SynthPatch* patches);

size_t SynthGlobalsSize();
size_t SynthWriteGlobals(const SynthGlobals* globals, uint8_t* out, size_t capacity);
// 1, or 0 when malformed (then `globals` holds the defaults).
int SynthReadGlobals(const uint8_t* data, size_t size, SynthGlobals* globals);
