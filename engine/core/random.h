// Random numbers for the intro.
#pragma once
#include <cstdint>

// a + (b - a) * Random(100000) / 100000: one of 100001 evenly spaced values from a to b.
float RandomFloat(float a, float b);
// An integer from a to b, both ends included (either order).
int32_t RandomInt(int32_t a, int32_t b);
