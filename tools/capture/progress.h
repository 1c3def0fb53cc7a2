// Progress of a capture on stderr: a bar redrawn in place when stderr is a
// terminal (frames done, capture rate, time left), else nothing until the end.
// Wall time comes from the system's steady clock: the engine's clock is the
// virtual one while a capture runs.
#pragma once
#include <chrono>
#include <cstdint>
#include <string>

struct Progress {
    bool terminal = false;
    int64_t total = 0;
    std::chrono::steady_clock::time_point start, lastDraw;
    bool drawn = false;
};

void StartProgress(Progress* progress, int64_t total);
// Redraws at most ten times a second, and at the last frame.
void UpdateProgress(Progress* progress, int64_t done);
// Seconds since StartProgress.
double ProgressSeconds(const Progress& progress);
// Replaces the bar (if any) with one summary line: frames, wall time, achieved rate and `what`.
void FinishProgress(Progress* progress, int64_t done, const std::string& what);
// The bar's text for `done` of `total` frames after `seconds` (no line end).
std::string ProgressLine(int64_t done, int64_t total, double seconds);
