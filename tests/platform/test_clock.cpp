/*
 * Checks the virtual clock: it stands still until advanced or slept, then moves at 10000 ticks per
 * millisecond, and the real clock never reads earlier.
 */
#include <gtest/gtest.h>
#include "platform/clock.h"

TEST(Clock, VirtualClockMovesOnlyWhenAdvancedAndSleepAdvancesIt)
{
    ClockUseVirtual(1);
    int64_t t0 = ClockInterruptTime();
    uint32_t ms0 = ClockMilliseconds();
    EXPECT_EQ(ClockInterruptTime(), t0);
    // 16 ms is 160000 ticks; likewise ClockSleep(100) adds 100 × 10000 = 1000000 without waiting.
    ClockAdvance(10000 * 16);
    EXPECT_EQ(ClockInterruptTime(), t0 + 160000);
    EXPECT_EQ(ClockMilliseconds(), ms0 + 16);
    ClockSleep(100);
    EXPECT_EQ(ClockInterruptTime(), t0 + 160000 + 1000000);
    ClockUseVirtual(0);
    EXPECT_GE(ClockInterruptTime(), t0);
}
