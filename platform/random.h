// The runtime's random source: a uniform whole number in 0..n.
#pragma once
#include <cstdint>

// Uniform integer in 0..n inclusive (n < 0: in n..0). Seeded on first use from
// the thread identifier XOR the millisecond clock, unless RandomSeed came first.
int64_t RuntimeRandom(int64_t n);
// Fixes the sequence (tests and offline capture).
void RandomSeed(uint64_t seed);
