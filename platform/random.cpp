/*
 * Keeps one process-wide splitmix64 state; RuntimeRandom seeds it on first use unless RandomSeed
 * ran first, then maps draws onto the asked range by rejection.
 */
#include "platform/random.h"

#include <functional>
#include <thread>

#include "platform/clock.h"

namespace {

// Not thread-safe: every caller shares this one state.
struct RandomState {
    bool seeded = false;
    uint64_t state = 0;
};
RandomState Random;

// splitmix64: small, fast, uniform enough for a show.
uint64_t NextBits()
{
    uint64_t z = (Random.state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

} // namespace

void RandomSeed(uint64_t seed)
{
    Random.state = seed;
    Random.seeded = true;
}

int64_t RuntimeRandom(int64_t n)
{
    if (!Random.seeded) RandomSeed(std::hash<std::thread::id>{}(std::this_thread::get_id()) ^ ClockMilliseconds());
    int64_t lo = n < 0 ? n : 0, hi = n < 0 ? 0 : n;
    // Counts both ends: n = -3 gives lo -3, hi 0, span 4; n = 5 gives span 6.
    uint64_t span = uint64_t(hi - lo) + 1;
    // Rejection keeps the draw exactly uniform.
    uint64_t limit = UINT64_MAX - UINT64_MAX % span;
    uint64_t r;
    do r = NextBits(); while (r >= limit);
    return lo + int64_t(r % span);
}
