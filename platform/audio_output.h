// Audio outputs: where the rendered sound goes.
//
//   device  - the backend's sound device, AudioOutputRate 16-bit stereo; a thread of our own
//             renders ahead of it (AudioOutputLeadFrames), so a busy machine does not starve it;
//             when the device goes away mid-show, one line on stderr and the silent output goes on;
//   silent  - no device (machines without a sound card): a thread of our own calls the
//             callback at real-time pace and discards the sound, so positions still move;
//   offline - nothing runs by itself: the caller pulls frames (tests, WAV export, capture).
//
// A device may also play a tune itself (the web page: a thread of the page's own runs
// this same tune player on the tune's bytes), so the show's thread never holds it back.
#pragma once
#include <cstddef>
#include <cstdint>

// Frames a second of every output (the tune player renders at this rate).
constexpr int AudioOutputRate = 44100;
// Frames the device output asks its device to hold (~372 ms): a sound server keeps
// about this much of the stream (SDL gives PulseAudio one buffer as its whole
// latency, half of it in the server's own queue), which is what the server's
// threads may be late by on a busy machine without a break.
constexpr int AudioOutputDeviceFrames = 16384;

// Called with (parameter, interleaved stereo floats, frames).
typedef void (*AudioCallbackFn)(void* parameter, float* buffer, int frames);

enum AudioOutputKind {
    AUDIO_OUTPUT_NONE = 0,
    AUDIO_OUTPUT_DEVICE = 1,
    AUDIO_OUTPUT_SILENT = 2,
    AUDIO_OUTPUT_OFFLINE = 3,
};

// Chooses what the next AudioOutputOpen makes: AUDIO_OUTPUT_DEVICE (default: the
// device, falling back to silent when it cannot open), _SILENT or _OFFLINE.
void AudioOutputSelect(int kind);
// Starts the output at AudioOutputRate; returns the kind that opened (never NONE unless the callback is null).
int AudioOutputOpen(AudioCallbackFn callback, void* parameter);
// Stops the thread (waiting for a callback in progress) and releases the output.
void AudioOutputClose();
// The kind open now, or AUDIO_OUTPUT_NONE.
int AudioOutputKindOpen();
// Offline output only: calls the callback for `frames` frames into `buffer`
// (frames x 2 floats). Returns frames delivered (0 when not offline/open).
int AudioOutputPull(float* buffer, int frames);
// The 16-bit sample a device plays for `v` (clipped to -1..1; NaN plays as -1).
int16_t AudioOutputSample(float v);
// Frames the output has rendered that are not heard yet: what it renders ahead
// of the device, and what the device holds between its fill and the speakers (as
// the device reports it); 0 for the offline output, the silent one from its start, and
// right after close.
int AudioOutputQueuedFrames();
// What a device reports (any thread), and what tests standing for one report: the
// frames it holds now. A device that never reports counts as holding none.
void ReportAudioOutputQueued(int frames);
// What a device reports (any thread) when it is gone for good (unplugged, its
// server ended): the output says so once and goes on silently at real-time pace.
void ReportAudioDeviceLost();
// The frames the open device output keeps rendered ahead of its device (its lead,
// beside what the device holds itself); 0 for the other outputs.
int AudioOutputLeadFrames();
// A device that plays the tune itself: what it says of the sound heard now.
struct AudioHeardTune {
    int32_t current = 0;  // 1 when the sound heard is of the last start (0: an earlier one still plays out)
    int32_t sample = 0;   // the player's sample position at the frame heard (when current)
    int32_t rendered = 0; // the player's sample position at the last frame rendered
    int32_t playing = 0;  // 1 while the tune plays as last rendered (a start just commanded counts)
    float level[16][2] = {}; // channel levels of the render that held the frame heard
};
// With the device output selected, hands the tune's bytes (kept in place while
// open) to a device that plays tunes itself and opens it: 1, and the calls below
// go to it until AudioOutputClose; 0 (nothing open) where the device takes rendered
// sound only, or another output is selected: the caller renders through AudioOutputOpen.
int AudioOutputOpenTune(const void* tune, size_t size);
// The open tune device starts the tune at `ms` milliseconds.
void AudioOutputStartTune(int32_t ms);
// What the open tune device says is heard now; 0 (and `heard` as it was) when none is open.
int AudioOutputHeardTune(AudioHeardTune* heard);
// Test switch: the output's own thread, and the device's feeding thread where it
// has one, sleep `ms` before their next step (a busy scheduler holding them back).
void StallAudioFeederForTest(int ms);
// Test switch: with `missing` = 1 the device cannot open (as on a machine without
// a sound card), so AUDIO_OUTPUT_DEVICE falls back to the silent output; 0 = real.
void SetAudioDeviceMissingForTest(int missing);
// Sound goes to no real device unless the environment chose one already
// (benchmarks call it before anything opens).
void PreferNoAudioDevice();
