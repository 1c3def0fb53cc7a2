// Offline runs of the show: the same intro code on a virtual clock and the
// offline sound output, frame by frame, for tests and the capture tool.
#pragma once
#include <cstdint>
#include <vector>

struct Direct3DDevice9;

// Per presented frame: the clock moves by exactly 1/fps s and the sound by
// 44100/fps frames (the remainder carried). The question is answered No, the
// random numbers are seeded with `seed`.
void BeginOfflineRun(int32_t fps, uint64_t seed);
void EndOfflineRun();
// Frames presented since BeginOfflineRun.
int64_t OfflineFramesPresented();
// Called after each presented frame (after clock and sound moved), when set.
extern void (*OfflineFrameHook)(Direct3DDevice9* device);
// Sound of the presented frames so far, interleaved stereo floats; when kept
// (KeepOfflineSound(1)) it accumulates, otherwise it is dropped each frame.
void KeepOfflineSound(int keep);
std::vector<float>& OfflineSound();
