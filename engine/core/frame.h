// Frame presentation and timing: FlipFrame, the frame clock, the FPS counter and
// the switches the intro sets once.
#pragma once
#include <cstdint>

extern int64_t LastFrameClock;   // interrupt time (100 ns) of the previous frame-clock step
extern float FrameTime;          // seconds between the last two frame-clock steps
extern float FpsAccumulator;
extern int32_t FpsFrameCount;
extern int32_t FpsValue;
extern int32_t FrameTimeScaling; // 1: turn amounts are per frame at 60 fps
extern int32_t FrustumCulling;   // 1: meshes outside the view are skipped

// 1/60 s as a float (0x3C888889): FrameTime before the first FlipFrame.
extern const float FirstFrameTime;

int32_t FlipFrame();
// The frame clock's step of FlipFrame without the present: FrameTime becomes the
// time since the last step. A pass that shows nothing (hidden window) calls it
// where FlipFrame would stand, so FrameTime and GetFPS go on as if it had shown one.
void StepFrameClock();
// SetFrameSync modes: vertical sync off or on (a device reset when it changes),
// turn amounts per frame at 60 fps or per frame as drawn.
enum : int32_t { FRAME_SYNC_OFF = 0, FRAME_SYNC_ON = 1, FRAME_SCALING_ON = 2, FRAME_SCALING_OFF = 3 };
int32_t SetFrameSync(int32_t mode);
int32_t SetFrustumCulling(int32_t on);
int32_t GetFPS();
int32_t GetTimer();
int64_t ReadInterruptTime();
