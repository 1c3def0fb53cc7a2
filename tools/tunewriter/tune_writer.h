// Tune writer: builds tune bytes (the player's format, engine/music/tune_player.h)
// from plain event lists. Used by the score compiler, the tools and the tests.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// A note sounding from Tick for Length ticks: written as a note-on and, Length
// ticks later, a note-on of velocity 0.
struct TuneNote {
    int32_t Tick;
    int32_t Length;
    int32_t Note;      // 0..127
    int32_t Velocity;  // 1..127
};

// Program change, controller value or pitch bend (0..16383, 8192 = centre).
struct TuneValue {
    int32_t Tick;
    int32_t Value;
};

struct TuneTempo {
    int32_t Tick;
    uint32_t MicrosPerQuarter;
    uint8_t Numerator;    // meter bytes, stored but not used by the player
    uint8_t Denominator;
    uint8_t Third;
};

struct TuneChannel {
    std::vector<TuneNote> Notes;
    std::vector<TuneValue> Programs;
    std::vector<TuneValue> Bends;
    std::vector<TuneValue> Controllers[7];  // controller numbers 1..7
};

struct TuneSource {
    int32_t TicksPerQuarter = 96;
    int32_t LastTick = -1;  // -1: the tick of the last event
    std::vector<TuneTempo> Tempos;
    TuneChannel Channels[16];
    std::vector<uint8_t> Globals;
    std::vector<uint8_t> PatchMap;
    std::vector<std::string> SpeechTexts;  // at most 256, joined into a section under 8192 bytes
};

// Microseconds per quarter note for a tempo in beats per minute (rounded).
uint32_t TuneMicrosPerQuarter(double bpm);

// Writes the tune. 1, or 0 with a message in *error (events that cannot be
// stored: values out of range, gaps of 2^24 ticks or more, a channel with
// controllers but no notes, two events of one non-note stream at one tick, ...).
int WriteTune(const TuneSource& source, std::vector<uint8_t>* out, std::string* error);
