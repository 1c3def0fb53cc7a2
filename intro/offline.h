// Offline runs of the show: the same intro code on a virtual clock and the
// offline sound output, frame by frame, for tests and the capture tool.
//
// Timeline of a run. The intro presents one empty frame before its set-up (the
// tune does not exist yet); the clock moves for it as for every present, but it
// is not a show frame. Show frame k is the one presented by pass k + 1 of the
// main loop (k from 0). The tune starts at set-up, so show frame k is drawn at
// music position OfflineSoundBefore(k) (during the tune's first loop) and the
// sound pumped right after it is the sound that plays while it is shown:
// frames [OfflineSoundBefore(k), OfflineSoundBefore(k + 1)).
#pragma once
#include <cstdint>
#include <vector>

#include "platform/audio_output.h"

struct Direct3DDevice9;

constexpr int32_t OfflineSampleRate = AudioOutputRate;
// The virtual clock of a run starts at this interrupt time (100-ns units, 100 s)
// and the millisecond count at the same time (100000 ms), as if both had counted
// from the machine's start: every run reads the same times, and stamps the show
// starts at 0 lie well in the past, as they do in a real run.
constexpr int64_t OfflineClockStart = 1000000000;

// Per present: the clock moves by exactly 1/fps s (the remainder carried); per
// show frame the sound moves by the frames up to the next show frame. The
// display question is answered No, the window counts as having the focus, the
// random numbers are seeded with `seed`.
void BeginOfflineRun(int32_t fps, uint64_t seed);
void EndOfflineRun();
// Frames presented since BeginOfflineRun (the empty frame before the set-up included).
int64_t OfflineFramesPresented();
// Show frames presented since BeginOfflineRun.
int64_t OfflineShowFrames();
// Frame listeners: called after each show frame is presented (clock and sound
// moved), in the order added. OfflineShowFrames() - 1 is the index of that frame;
// its picture is still in the back buffer and its sound in OfflineFrameSound().
// Add and remove return 1 or 0 (see platform/listeners.h).
typedef void (*OfflineFrameListenerFn)(void* user, Direct3DDevice9* device);
int AddOfflineFrameListener(OfflineFrameListenerFn fn, void* user);
int RemoveOfflineFrameListener(OfflineFrameListenerFn fn, void* user);
// 1 between BeginOfflineRun and EndOfflineRun.
int OfflineRunActive();
// Sound of the last show frame, interleaved stereo floats.
const std::vector<float>& OfflineFrameSound();
// Sound of the show frames so far, interleaved stereo floats; when kept
// (KeepOfflineSound(1)) it accumulates, otherwise it stays empty.
void KeepOfflineSound(int keep);
std::vector<float>& OfflineSound();
// 1 when a present came from outside the main loop's passes after the first
// (the frame numbering above would not hold).
int OfflineRunFault();

// Sound frames before show frame `frame` at `fps`: floor(frame x 44100 / fps).
int64_t OfflineSoundBefore(int64_t frame, int32_t fps);
// The first show frame drawn at or after music time `seconds` (during the first loop).
int64_t OfflineFrameAt(double seconds, int32_t fps);

// Sound frames of one loop of the embedded tune: the position of its last tick,
// where the player stops and the frame steps start it again. 0 without a tune.
// Loads the tune on its own: not while the intro runs.
int64_t TuneLoopSamples();
// Show frames of one loop at `fps`: the frame whose sound reaches the tune's end
// is the last one; the next pass starts the tune again. 0 without a tune.
int64_t TuneLoopFrames(int32_t fps);

// The sound of show frames [first, end) without drawing anything: the tune
// player alone on the offline output, pumped in the same blocks per frame and
// started again the way the frame steps start it. `sink` gets each frame's
// index and sound (interleaved stereo floats) and returns 1 to go on, 0 to stop
// there. Equal to the sound of an offline run of the intro at the same fps. Not
// while the intro runs.
typedef int (*OfflineSoundSink)(int64_t frame, const float* samples, int frames, void* user);
void RenderOfflineSound(int32_t fps, int64_t first, int64_t end, OfflineSoundSink sink, void* user);
