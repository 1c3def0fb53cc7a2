// Small sums the frame benchmarks share: process CPU time and percentiles.
#pragma once
#include <algorithm>
#include <ctime>
#include <vector>

// CPU time of every thread of the process, in ms.
inline double CpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) * 1e-6;
}

// The value at fraction `p` (0..1) of the sorted values; 0 when there are none.
inline double Percentile(std::vector<double> v, double p)
{
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    size_t i = size_t(p * double(v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
}
