// Shared helpers of the music tests: building tunes, recording what the player
// sends to the synthesizer, pulling frames from the offline output.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/music/tune_player.h"
#include "engine/music/tune_player_state.h"
#include "platform/clock.h"
#include "platform/audio_output.h"
#include "tools/tunewriter/tune_writer.h"

// One tick as the player sent it.
struct RecordedTick {
    int32_t Tick;
    int32_t SamplePosition;
    std::vector<uint8_t> Midi;  // end mark included
};

// One MIDI message with its running status expanded.
struct MidiEvent {
    int32_t Tick;
    int Status;
    int Data1;
    int Data2;  // -1 for program changes
    bool operator==(const MidiEvent& o) const
    {
        return Tick == o.Tick && Status == o.Status && Data1 == o.Data1 && Data2 == o.Data2;
    }
};

inline std::vector<RecordedTick>& RecordedTicks()
{
    static std::vector<RecordedTick> ticks;
    return ticks;
}

inline void RecordTick(void*, const uint8_t* midi, int size)
{
    RecordedTicks().push_back({TunePlayer.CurrentTick, TunePlayer.SamplePosition.load(),
                               std::vector<uint8_t>(midi, midi + size)});
}

// Expands running status; a malformed buffer fails the test.
inline std::vector<MidiEvent> DecodeTicks(const std::vector<RecordedTick>& ticks)
{
    std::vector<MidiEvent> events;
    for (const RecordedTick& t : ticks) {
        int status = -1;
        size_t i = 0;
        EXPECT_FALSE(t.Midi.empty());
        while (i < t.Midi.size() && t.Midi[i] != MIDI_END) {
            if (t.Midi[i] & 0x80) status = t.Midi[i++];
            EXPECT_GE(status, 0x80) << "data byte without status at tick " << t.Tick;
            if (status < 0) return events;
            int kind = status & 0xF0;
            int data = kind == 0xC0 ? 1 : 2;
            if (i + data > t.Midi.size()) {
                ADD_FAILURE() << "message cut at tick " << t.Tick;
                return events;
            }
            events.push_back({t.Tick, status, t.Midi[i], data == 2 ? t.Midi[i + 1] : -1});
            i += data;
        }
        EXPECT_EQ(i + 1, t.Midi.size()) << "end mark must close the tick's buffer";
    }
    return events;
}

inline std::vector<uint8_t> BuildTune(const TuneSource& source)
{
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_EQ(WriteTune(source, &bytes, &error), 1) << error;
    return bytes;
}

// Pulls `frames` frames in blocks of `block`; returns the last block's samples.
inline std::vector<float> PullFrames(int frames, int block = 1024)
{
    std::vector<float> buffer(2 * (size_t)block);
    while (frames > 0) {
        int n = frames < block ? frames : block;
        EXPECT_EQ(AudioOutputPull(buffer.data(), n), n);
        frames -= n;
    }
    return buffer;
}

// Offline output, virtual clock, recording tap; everything closed afterwards.
class MusicTest : public testing::Test {
protected:
    void SetUp() override
    {
        ClockUseVirtual(1);
        AudioOutputSelect(AUDIO_OUTPUT_OFFLINE);
        RecordedTicks().clear();
        AddMidiListener(RecordTick, nullptr);
    }
    void TearDown() override
    {
        CloseMusic();
        RemoveMidiListener(RecordTick, nullptr);
        ClockUseVirtual(0);
    }
};
