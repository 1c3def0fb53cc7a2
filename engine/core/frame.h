// Frame presentation and timing: FlipFrame, the frame clock, the FPS counter and
// the switches the intro sets once.
#pragma once
#include <cstdint>

extern int64_t LastFrameClock;   // interrupt time (100 ns) of the previous FlipFrame
extern float FrameTime;          // seconds between the last two FlipFrame calls
extern float FpsAccumulator;
extern int32_t FpsFrameCount;
extern int32_t FpsValue;
extern int32_t FrameTimeScaling; // 1: turn amounts are per frame at 60 fps
extern int32_t FrustumCulling;   // 1: meshes outside the view are skipped

// 1/60 s as a float (0x3C888889): FrameTime before the first FlipFrame.
extern const float FirstFrameTime;

int32_t FlipFrame();
// SetFrameSync modes: vertical sync off or on (a device reset when it changes),
// turn amounts per frame at 60 fps or per frame as drawn.
enum : int32_t { FRAME_SYNC_OFF = 0, FRAME_SYNC_ON = 1, FRAME_SCALING_ON = 2, FRAME_SCALING_OFF = 3 };
int32_t SetFrameSync(int32_t mode);
int32_t SetFrustumCulling(int32_t on);
int32_t GetFPS();
int32_t GetTimer();
int64_t ReadInterruptTime();
