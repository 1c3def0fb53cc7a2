/*
 * Keeps one shared clock state read by every time call: `ClockInterruptTime` returns the virtual
 * reading while `virtualOn` is set, else the backend's monotonic clock. `ClockMilliseconds` counts
 * from `startTime`, which the first call of any kind fixes. `ClockUseVirtualAt` moves `startTime`
 * so the millisecond count reads as asked, and `ClockUseVirtual(0)` restores the real start it
 * saved.
 */
#include "platform/clock.h"

#include <atomic>

#include "platform/backend/backend.h"

namespace {

struct ClockState {
    std::atomic<int> virtualOn{0};
    std::atomic<int64_t> virtualTime{0};
    // -1 until first read.
    int64_t startTime = -1;
    int64_t realStartTime = -1; // startTime of the real clock while ClockUseVirtualAt's base is in use
};
ClockState Clock;

int64_t RealInterruptTime() { return BackendClockUnits(); }

} // namespace

int64_t ClockInterruptTime()
{
    if (Clock.virtualOn.load(std::memory_order_acquire)) return Clock.virtualTime.load(std::memory_order_acquire);
    return RealInterruptTime();
}

uint32_t ClockMilliseconds()
{
    if (Clock.startTime < 0) Clock.startTime = RealInterruptTime();
    // The virtual clock counts from the same start, so switching keeps the ms count continuous.
    return uint32_t((ClockInterruptTime() - Clock.startTime) / 10000);
}

void ClockSleep(uint32_t ms)
{
    if (Clock.virtualOn.load(std::memory_order_acquire)) {
        Clock.virtualTime.fetch_add(int64_t(ms) * 10000, std::memory_order_acq_rel);
        return;
    }
    BackendSleep(ms);
}

void ClockUseVirtual(int on)
{
    if (Clock.startTime < 0) Clock.startTime = RealInterruptTime();
    // Only when switching on from real; an already virtual clock keeps its time.
    if (on && !Clock.virtualOn.load()) Clock.virtualTime.store(RealInterruptTime());
    if (!on && Clock.realStartTime >= 0) {
        Clock.startTime = Clock.realStartTime;
        Clock.realStartTime = -1;
    }
    Clock.virtualOn.store(on ? 1 : 0, std::memory_order_release);
}

void ClockUseVirtualAt(int64_t units, uint32_t ms)
{
    if (Clock.startTime < 0) Clock.startTime = RealInterruptTime();
    // Saved only on the first call, so repeated calls keep the real start.
    if (Clock.realStartTime < 0) Clock.realStartTime = Clock.startTime;
    Clock.virtualTime.store(units);
    // Units 50,000,000 with ms 1000 give start 40,000,000, so ClockMilliseconds reads 1000 at
    // once.
    Clock.startTime = units - int64_t(ms) * 10000;
    Clock.virtualOn.store(1, std::memory_order_release);
}

int ClockIsVirtual() { return Clock.virtualOn.load(std::memory_order_acquire); }

void ClockAdvance(int64_t units)
{
    if (Clock.virtualOn.load(std::memory_order_acquire)) Clock.virtualTime.fetch_add(units, std::memory_order_acq_rel);
}
