/*
 * Formats and prints the progress bar on stderr. StartProgress records the start time and whether
 * stderr is a terminal. UpdateProgress redraws in place with a carriage return and erase-to-end,
 * throttled by lastDraw. FinishProgress clears the bar and prints one summary line either way.
 */
#include "tools/capture/progress.h"

#include <cstdio>
#include <unistd.h>

namespace {

std::string Clock(double seconds)
{
    // Negative, NaN or more than 99:59:59 shows "--:--"; ProgressLine passes -1 when the time left
    // is unknown.
    if (!(seconds >= 0.0) || seconds > 359999.0) return "--:--";
    // Rounded to the nearest second: 3725.4 gives "1:02:05", and 59.6 gives "1:00".
    long s = long(seconds + 0.5);
    char text[32];
    if (s >= 3600)
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    else
        std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
    return text;
}

} // namespace

std::string ProgressLine(int64_t done, int64_t total, double seconds)
{
    constexpr int Width = 30;
    // A total of zero shows a full bar.
    double part = total > 0 ? double(done) / double(total) : 1.0;
    if (part > 1.0) part = 1.0;
    int filled = int(part * Width);
    std::string bar(size_t(filled), '=');
    // For 50 of 200 frames, part is 0.25 and filled is 7, so the bar is seven '=', one '>' and 22
    // spaces: 30 characters in all.
    if (filled < Width) bar += '>' + std::string(size_t(Width - filled - 1), ' ');
    double rate = seconds > 0.0 ? double(done) / seconds : 0.0;
    // With no rate yet, -1 makes the clock show "--:--".
    double left = rate > 0.0 ? double(total - done) / rate : -1.0;
    char text[200];
    std::snprintf(text, sizeof text, "[%s] %3d%%  %lld/%lld frames  %.1f fps  %s left", bar.c_str(),
                  int(part * 100.0), (long long)done, (long long)total, rate, Clock(left).c_str());
    return text;
}

void StartProgress(Progress* p, int64_t total)
{
    p->terminal = isatty(2) != 0;
    p->total = total;
    p->start = p->lastDraw = std::chrono::steady_clock::now();
    p->drawn = false;
}

double ProgressSeconds(const Progress& p)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - p.start).count();
}

void UpdateProgress(Progress* p, int64_t done)
{
    if (!p->terminal) return;
    auto now = std::chrono::steady_clock::now();
    // Skipped unless this is the first draw, the last frame, or 100 ms have passed.
    if (p->drawn && done < p->total && now - p->lastDraw < std::chrono::milliseconds(100)) return;
    p->lastDraw = now;
    p->drawn = true;
    std::fprintf(stderr, "\r%s\033[K", ProgressLine(done, p->total, ProgressSeconds(*p)).c_str());
    std::fflush(stderr);
}

void FinishProgress(Progress* p, int64_t done, const std::string& what)
{
    double seconds = ProgressSeconds(*p);
    if (p->terminal && p->drawn) std::fprintf(stderr, "\r\033[K");
    std::fprintf(stderr, "velunar-capture: %lld frames in %.1f s wall, %.1f frames/s: %s\n", (long long)done, seconds,
                 seconds > 0.0 ? double(done) / seconds : 0.0, what.c_str());
}
