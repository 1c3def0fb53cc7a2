/*
 * Checks the frame clock. FlipFrame sets FrameTime to the clock time since the display opened or
 * since the last flip, in units of 100 ns. GetFPS counts calls until the summed FrameTime reaches
 * half a second. GetTimer is the clock in 10 µs ticks, cut to a signed 32-bit value.
 * SetFrustumCulling returns the previous setting.
 */
#include "tests/support/display_fixture.h"

using FrameTest = DisplayTest;

TEST_F(FrameTest, FirstFlipMeasuresFromTheOpenAndSameStepGivesZero)
{
    EXPECT_EQ(FrameTime, FirstFrameTime);
    ClockAdvance(2500000); // 0.25 s since the display opened
    FlipFrame();
    EXPECT_FLOAT_EQ(FrameTime, 0.25f);
    FlipFrame(); // no clock step between the two
    EXPECT_EQ(FrameTime, 0.0f);
    ClockAdvance(166667);
    FlipFrame();
    // 166667 units of 100 ns make 16.6667 ms, which is one sixtieth of a second to within the
    // tolerance.
    EXPECT_NEAR(FrameTime, 1.0f / 60, 1e-6f);
}

TEST_F(FrameTest, GetFpsCountsCallsUntilHalfASecond)
{
    FpsAccumulator = 0;
    FpsFrameCount = 0;
    FpsValue = 0;
    FrameTime = FirstFrameTime;
    for (int i = 1; i < 30; ++i) EXPECT_EQ(GetFPS(), 0) << "call " << i;
    // 30 frames make half a second, so the count doubles to 60.
    EXPECT_EQ(GetFPS(), 60);
    FrameTime = 0.1f;
    for (int i = 0; i < 5; ++i) EXPECT_EQ(GetFPS(), 60); // held until the sum passes 0.5 again
    // The sixth call takes the sum past 0.5 s, so 6 frames read as 12.
    EXPECT_EQ(GetFPS(), 12);
}

TEST_F(FrameTest, TimerIsASigned32BitCountOfTenMicroseconds)
{
    const int64_t wrap = int64_t(1) << 32;
    int64_t now = ClockInterruptTime() / 100;
    // This places the tick count at the next multiple of 2^32 plus 2^31 plus 5, so its low 32 bits
    // read as INT32_MIN + 5.
    int64_t target = (now / wrap + 1) * wrap + (int64_t(1) << 31) + 5; // just past the sign change
    ClockAdvance((target - now) * 100);
    EXPECT_EQ(GetTimer(), INT32_MIN + 5);
    ClockAdvance(int64_t(INT32_MAX) * 100);
    // INT32_MIN + 5 + INT32_MAX wraps to 4.
    EXPECT_EQ(GetTimer(), 4);
    EXPECT_EQ(SetFrustumCulling(1), 0);
    EXPECT_EQ(FrustumCulling, 1);
    SetFrustumCulling(7);
    // A value of 7 is not kept as on.
    EXPECT_EQ(FrustumCulling, 0);
}
