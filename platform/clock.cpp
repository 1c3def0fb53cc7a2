#include "platform/clock.h"

#include <atomic>

#include "platform/backend/backend.h"

namespace {

std::atomic<int> VirtualOn{0};
std::atomic<int64_t> VirtualTime{0};
int64_t StartTime = -1;
int64_t RealStartTime = -1;  // StartTime of the real clock while ClockUseVirtualAt's base is in use

int64_t RealInterruptTime() { return BackendClockUnits(); }

} // namespace

int64_t ClockInterruptTime()
{
    if (VirtualOn.load(std::memory_order_acquire)) return VirtualTime.load(std::memory_order_acquire);
    return RealInterruptTime();
}

uint32_t ClockMilliseconds()
{
    if (StartTime < 0) StartTime = RealInterruptTime();
    // The virtual clock counts from the same start, so switching keeps the ms count continuous.
    return uint32_t((ClockInterruptTime() - StartTime) / 10000);
}

void ClockSleep(uint32_t ms)
{
    if (VirtualOn.load(std::memory_order_acquire)) {
        VirtualTime.fetch_add(int64_t(ms) * 10000, std::memory_order_acq_rel);
        return;
    }
    BackendSleep(ms);
}

void ClockUseVirtual(int on)
{
    if (StartTime < 0) StartTime = RealInterruptTime();
    if (on && !VirtualOn.load()) VirtualTime.store(RealInterruptTime());
    if (!on && RealStartTime >= 0) {
        StartTime = RealStartTime;
        RealStartTime = -1;
    }
    VirtualOn.store(on ? 1 : 0, std::memory_order_release);
}

void ClockUseVirtualAt(int64_t units, uint32_t ms)
{
    if (StartTime < 0) StartTime = RealInterruptTime();
    if (RealStartTime < 0) RealStartTime = StartTime;
    VirtualTime.store(units);
    StartTime = units - int64_t(ms) * 10000;
    VirtualOn.store(1, std::memory_order_release);
}

int ClockIsVirtual() { return VirtualOn.load(std::memory_order_acquire); }

void ClockAdvance(int64_t units)
{
    if (VirtualOn.load(std::memory_order_acquire)) VirtualTime.fetch_add(units, std::memory_order_acq_rel);
}
