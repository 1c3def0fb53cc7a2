/*
 * Checks that RandomInt and RandomFloat stay within their bounds with both ends included, that
 * swapped bounds still give values between them, and that reseeding repeats the sequence.
 */
#include <gtest/gtest.h>

#include "engine/core/random.h"
#include "platform/random.h"

TEST(Random, RangesAndEnds)
{
    RandomSeed(12345);
    bool sawLow = false, sawHigh = false;
    for (int i = 0; i < 20000; ++i) {
        EXPECT_EQ(RandomInt(5, 5), 5);
        EXPECT_EQ(RandomFloat(2.0f, 2.0f), 2.0f);
        int32_t r = RandomInt(3, -2); // b < a: a value from b to a
        EXPECT_GE(r, -2);
        EXPECT_LE(r, 3);
        // The full 32-bit span must run without faulting. Any result fits, so it is not checked.
        int32_t wide = RandomInt(INT32_MIN, INT32_MAX);
        (void)wide;
        float f = RandomFloat(1.0f, 0.0f);
        EXPECT_GE(f, 0.0f);
        EXPECT_LE(f, 1.0f);
        // Both ends 0 and 3 must turn up within 20000 draws.
        int32_t d = RandomInt(0, 3);
        sawLow |= d == 0;
        sawHigh |= d == 3;
    }
    EXPECT_TRUE(sawLow && sawHigh);
}

TEST(Random, FloatHitsBothEnds)
{
    RandomSeed(7);
    bool zero = false, one = false;
    // The loop stops as soon as both exact ends have appeared. The three-million cap bounds the
    // run if they never do.
    for (int i = 0; i < 3000000 && !(zero && one); ++i) {
        float f = RandomFloat(0.0f, 1.0f);
        zero |= f == 0.0f;
        one |= f == 1.0f;
    }
    EXPECT_TRUE(zero);
    EXPECT_TRUE(one);
}

TEST(Random, SeedFixesTheSequence)
{
    RandomSeed(99);
    int32_t a = RandomInt(0, 1000000), b = RandomInt(0, 1000000);
    RandomSeed(99);
    EXPECT_EQ(RandomInt(0, 1000000), a);
    EXPECT_EQ(RandomInt(0, 1000000), b);
}
