// The tune player's record and internal steps: for the player itself and the
// tests that look inside it. Callers use the commands of tune_player.h.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "engine/music/tune_player.h"

struct SynthInstance;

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
    TUNE_LEVEL_HISTORY = 256,  // renders remembered: ~6 s in the device's 1024-frame calls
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

// The channel levels one render left, by the frames rendered in all when it ended.
// Written by the audio thread only: End is -1 while the levels change.
struct LevelSnapshot {
    std::atomic<int64_t> End;
    std::atomic<float> Level[TUNE_CHANNELS][2];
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
    std::atomic<int32_t> SamplePosition;  // rendered
    std::atomic<int32_t> StartPosition;   // SamplePosition at the last start
    std::atomic<int32_t> Rendering;
    // Every frame the audio callback rendered, across starts, and the levels of the
    // last renders: the levels of what is heard while the output holds the rest.
    std::atomic<int64_t> RenderedFrames;
    std::atomic<int32_t> NextLevels;
    LevelSnapshot Levels[TUNE_LEVEL_HISTORY];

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

    int32_t Elsewhere;             // 1 while the output plays the tune itself: the commands go to it,
                                   // the position, levels and state are those it says are heard
    int32_t DryRun;                // 1 while the loader plays the tune through without the synthesizer
    int32_t Fault;                 // set when a tick or a distance does not fit
};

extern TunePlayerRecord TunePlayer;

// Internal steps.

int ParseTune(const uint8_t* tune, size_t size);
void ResetPlayer();
void PlayerTick();
void ComputeSampleDistance();
void RenderMusic(float* buffer, int frames, int add);
int PlayMusicAt(int32_t ms);
void StopPlayer();
void AudioCallback(void* player, float* buffer, int frames);
