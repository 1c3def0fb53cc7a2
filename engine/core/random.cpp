#include "engine/core/random.h"

#include "platform/random.h"

float RandomFloat(float a, float b)
{
    long double r = RuntimeRandom(100000);
    return float((long double)a + ((long double)b - (long double)a) * r / 100000.0L);
}

int32_t RandomInt(int32_t a, int32_t b)
{
    // b < a draws from b..a: Random of a negative bound counts down from 0.
    return int32_t(int64_t(a) + RuntimeRandom(int64_t(b) - a));
}
