// Tune player: reads a tune held in memory, turns its event streams into MIDI
// messages at their sample positions and has the synthesizer render them into
// the buffers the audio output asks for on its own thread. One player per
// process (`TunePlayer`).
//
// Tune layout (32-bit little-endian integers; a stream of n events is stored as
// planes: byte 0 of every event, then byte 1 of every event, ...):
//   ticks per quarter, last tick, global event count g,
//   global events: 3 delta planes, g x 4-byte microseconds per quarter, 3 one-byte planes,
//   16 channel sections: note count n (0 ends the section), 5 note planes
//     (delta low/mid/high, note, velocity), program count + 4 planes, pitch-bend count
//     + 5 planes (delta, low, high), 7 controllers (number 1..7) each count + 4 planes,
//   globals size + bytes (<= 16384), patch map size + bytes (<= 1 MiB),
//   speech size + section (used when 0 < size < 8192: count <= 256, count offsets
//     from the section start, each locating a zero-terminated text).
// Ticks and values are delta-coded per stream: each event adds its stored bytes
// to the previous tick (24-bit delta) and to the previous value (modulo 256).
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

struct SynthInstance;

// Commands (intro thread).

// Parses and checks `size` bytes of tune at `tune` and opens the audio output.
// 1 when accepted; 0 (nothing open) when the tune is malformed. The data must stay
// in place while the tune is open.
int LoadMusic(const void* tune, size_t size);
// Starts playing at `ms` milliseconds. Returns 0.
int PlayMusic(int32_t ms);
// Plays from 0 ms again. Returns 0.
int RestartMusic();
// 1 while a tune is open and playing (not yet past its last tick).
int IsMusicPlaying();
// Milliseconds rendered since the last start (ahead of the audible sound by the
// output's buffering).
int32_t GetMusicPosition();
// The synthesizer's current level of channel 0..15 (0 for others).
void GetMusicChannelVU(int channel, float* left, float* right);
// Stops and closes the audio output. Returns 0.
int CloseMusic();

// Player record.

enum PlayerState { PLAYER_OFF = 0, PLAYER_STOPPED = 1, PLAYER_PLAYING = 2 };

enum {
    TUNE_CHANNELS = 16,
    TUNE_CONTROLLERS = 7,
    TUNE_TEXTS = 256,
    TUNE_SPEECH_LIMIT = 8192,
    TUNE_GLOBALS_LIMIT = 16384,
    TUNE_PATCH_MAP_LIMIT = 1048576,
    MIDI_BUFFER_SIZE = 4096,
    MIDI_END = 0xFD,
};

// One event stream in the tune: plane k of event i lies at Planes[k * Count + i].
struct TuneStream {
    const uint8_t* Planes;
    int32_t Count;
};

// Where a stream stands: Cursor points at the next event in the first plane.
struct StreamCursor {
    const uint8_t* Cursor;
    int32_t Index;
    int32_t EventTick;
    uint8_t Last[2];  // last values (note/velocity, program, bend low/high, controller value)
};

struct ChannelHeader {
    TuneStream Notes, Programs, Bends;
    TuneStream Controllers[TUNE_CONTROLLERS];
};

struct ChannelCursor {
    StreamCursor Notes, Programs, Bends;
    StreamCursor Controllers[TUNE_CONTROLLERS];
};

struct TunePlayerRecord {
    // Shared with the audio thread: the state flags, the position and the render
    // hand-shake are atomic; every other field is written by the commands only
    // while the audio thread is kept out (State 0 or IsOpen 0 and no render in
    // progress), and by the audio thread only while playing.
    std::atomic<int32_t> IsOpen;
    std::atomic<int32_t> State;
    std::atomic<int32_t> SamplePosition;
    std::atomic<int32_t> Rendering;

    const uint8_t* PatchMap;
    int32_t PatchMapSize;
    const uint8_t* Globals;
    int32_t GlobalsSize;
    int32_t TicksPerQuarter;
    int32_t LastTick;
    int32_t TickDivisor;

    TuneStream GlobalStream;       // 3 delta planes
    const uint8_t* GlobalTempos;   // microseconds per quarter, 4 bytes per event
    StreamCursor GlobalCursor;
    ChannelHeader Channels[TUNE_CHANNELS];
    const char* TextTable[TUNE_TEXTS];

    int32_t CurrentTick;
    int32_t NextEventTick;
    uint32_t Tempo;                // microseconds per quarter x (SampleRate / 100)
    ChannelCursor Cursors[TUNE_CHANNELS];

    int32_t SamplesToEvent;
    uint32_t SampleRemainder;      // fraction of a sample, in units of 2^-32
    int32_t SampleRate;
    int32_t TimeUnit;

    SynthInstance* Synth;
    uint8_t MidiBuffer[MIDI_BUFFER_SIZE];
    int32_t MidiSize;              // bytes in MidiBuffer, the end mark included
    int32_t LastStatus;            // last status byte written in this tick, -1 none

    int32_t DryRun;                // 1 while the loader plays the tune through without the synthesizer
    int32_t Fault;                 // set when a tick or a distance does not fit
};

extern TunePlayerRecord TunePlayer;

// MIDI listeners (tests): called from PlayerTick with each tick's MIDI bytes (the
// 0xFD end mark included) just before they go to the synthesizer, on the thread
// that renders the sound. Add and remove return 1 or 0 (see platform/listeners.h);
// change the list only while no sound is being rendered.
typedef void (*MidiListenerFn)(void* user, const uint8_t* midi, int size);
int AddMidiListener(MidiListenerFn fn, void* user);
int RemoveMidiListener(MidiListenerFn fn, void* user);

// Internal steps.

int ParseTune(const uint8_t* tune, size_t size);
void ResetPlayer();
void PlayerTick();
void ComputeSampleDistance();
void RenderMusic(float* buffer, int frames, int add);
int PlayMusicAt(int32_t ms);
void StopPlayer();
void AudioCallback(void* player, float* buffer, int frames);
