/*
 * Keeps the frame clock, presents frames and counts frames per second. FlipFrame steps the clock
 * first, then presents through Device between stage marks, and after a failed Present calls
 * ResetDisplay to recover. SetFrameSync either resets the display with a new presentation interval
 * or only switches FrameTimeScaling. GetFPS adds FrameTime on each call, so it is meant to be
 * called once per frame.
 */
#include "engine/core/frame.h"

#include <bit>

#include "engine/core/display.h"
#include "engine/core/stage_marks.h"
#include "platform/clock.h"

const float FirstFrameTime = std::bit_cast<float>(0x3C888889u);

int64_t LastFrameClock = 0;
float FrameTime = FirstFrameTime;
float FpsAccumulator = 0.0f;
int32_t FpsFrameCount = 0;
int32_t FpsValue = 0;
int32_t FrameTimeScaling = 0;
int32_t FrustumCulling = 0;

int64_t ReadInterruptTime() { return ClockInterruptTime(); }

void StepFrameClock()
{
    int64_t now = ReadInterruptTime();
    // Interrupt time counts 100 ns units, so the difference times 1e-7 is seconds: a step of
    // 166667 units gives about 0.0167 s. Because LastFrameClock starts at 0, the first step yields
    // the whole interrupt time.
    FrameTime = float((long double)(now - LastFrameClock) * 1.0e-7L);
    LastFrameClock = now;
}

int32_t FlipFrame()
{
    // The clock steps even without a device, so FrameTime keeps going.
    StepFrameClock();
    if (!Device) return 0;
    MarkStage(STAGE_PRESENT, 1);
    DeviceStatus = Device->Present(nullptr, nullptr, 0, nullptr);
    MarkStage(STAGE_PRESENT, 0);
    // DeviceStatus keeps Present's result for ResetDisplay to inspect.
    if (DeviceStatus != 0) ResetDisplay(RESET_AFTER_LOST);
    return 0;
}

int32_t SetFrameSync(int32_t mode)
{
    switch (mode) {
    case FRAME_SYNC_OFF: ResetDisplay(RESET_NO_SYNC); break;
    case FRAME_SYNC_ON: ResetDisplay(RESET_SYNC); break;
    case FRAME_SCALING_ON: FrameTimeScaling = 1; break;
    case FRAME_SCALING_OFF: FrameTimeScaling = 0; break;
    default: break;
    }
    return 0;
}

int32_t SetFrustumCulling(int32_t on)
{
    FrustumCulling = on == 1 ? 1 : 0;
    return 0;
}

int32_t GetFPS()
{
    FpsAccumulator += FrameTime;
    FpsFrameCount += 1;
    // The count is taken over about half a second and doubled: 31 frames by the time the sum
    // passes 0.5 gives 62.
    if (FpsAccumulator > 0.5f) {
        FpsValue = FpsFrameCount * 2;
        FpsAccumulator = 0.0f;
        FpsFrameCount = 0;
    }
    return FpsValue;
}

int32_t GetTimer()
{
    // Units of 10 us, cut to the low 32 bits (wraps and goes negative like the original count).
    return int32_t(uint32_t(uint64_t(ReadInterruptTime() / 100)));
}
