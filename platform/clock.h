// Clock service: the one source of time for the engine, the intro and the
// music player. A real clock reads the monotonic system clock; a virtual clock
// moves only when the caller advances it (tests, offline capture), and a sleep
// on it advances it instead of waiting.
#pragma once
#include <cstdint>

// Milliseconds since the clock started, wrapping at 2^32 (timeGetTime).
uint32_t ClockMilliseconds();
// Monotonic count of 100-ns units (the system's interrupt time).
int64_t ClockInterruptTime();
// Waits `ms` milliseconds (or advances the virtual clock by as much).
void ClockSleep(uint32_t ms);

// Switch to the virtual clock (1) or back to the real one (0). The virtual
// clock starts where the real one stands when it is switched on.
void ClockUseVirtual(int on);
int ClockIsVirtual();
// Switch to the virtual clock at a fixed reading: interrupt time `units` and
// millisecond count `ms`, so that a run started this way reads the same times
// every time (offline capture). ClockUseVirtual(0) returns to the real clock
// and its own millisecond count.
void ClockUseVirtualAt(int64_t units, uint32_t ms);
// Moves the virtual clock forward by `units` of 100 ns (ignored when real).
void ClockAdvance(int64_t units);
