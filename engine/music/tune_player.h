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
#include <cstddef>
#include <cstdint>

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
// Milliseconds of the tune heard since the last start: what has been rendered less
// what the audio output still holds, never before the start (while the output
// plays what was rendered before it, the position waits at the start).
int32_t GetMusicPosition();
// The synthesizer's current level of channel 0..15 (0 for others).
void GetMusicChannelVU(int channel, float* left, float* right);
// Stops and closes the audio output. Returns 0.
int CloseMusic();
// Sound frames rendered since the last start; once the tune has stopped, the
// position of its last tick.
int32_t GetMusicSamplePosition();

// MIDI listeners (tests): called from PlayerTick with each tick's MIDI bytes (the
// 0xFD end mark included) just before they go to the synthesizer, on the thread
// that renders the sound. Add and remove return 1 or 0 (see platform/listeners.h);
// change the list only while no sound is being rendered.
typedef void (*MidiListenerFn)(void* user, const uint8_t* midi, int size);
int AddMidiListener(MidiListenerFn fn, void* user);
int RemoveMidiListener(MidiListenerFn fn, void* user);
