// SDL2 backend: real time from the system's monotonic clock, and a real wait.
#include <chrono>
#include <ctime>
#include <thread>

#include "platform/backend/backend.h"

int64_t BackendClockUnits()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 10000000 + ts.tv_nsec / 100;
}

void BackendSleep(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
