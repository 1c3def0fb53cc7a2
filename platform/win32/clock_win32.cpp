// Windows backend: real time from the performance counter, and a real wait at
// the timer's finest resolution.
#include <windows.h>
#include <mmsystem.h>

#include "platform/backend/backend.h"

namespace {

struct ClockState {
    int64_t frequency = 0; // counts a second
};
ClockState Clock;

} // namespace

int64_t BackendClockUnits()
{
    if (Clock.frequency == 0) {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f); // never fails from Windows XP on
        Clock.frequency = f.QuadPart;
    }
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    // Whole seconds and the rest apart: counts × 10^7 would overflow after some days.
    int64_t seconds = now.QuadPart / Clock.frequency, rest = now.QuadPart % Clock.frequency;
    return seconds * 10000000 + rest * 10000000 / Clock.frequency;
}

void BackendSleep(uint32_t ms)
{
    // The default timer period is 15.6 ms: a 3 ms sleep would last a whole period.
    timeBeginPeriod(1);
    Sleep(ms);
    timeEndPeriod(1);
}
