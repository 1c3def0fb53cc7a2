// bench_realtime: the intro as a user runs it (real clock, one pass per frame, the
// display the environment gives: an X server such as Xvfb, or off-screen), for a
// stretch of wall time, then Escape. Prints once a second the show's frame counter
// and its fall-back state (fast and slow seconds, whether the second post pass ran
// in that second), and at the end whether the second pass is still on (not measured
// when the window never had the focus: the show then reads its frozen rate, not the counter).
//
// Options: --seconds S (60). Run it under Xvfb to see the present a desktop pays:
//   xvfb-run -s "-screen 0 1280x720x24" build/bench/frame/bench_realtime

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/core/stage_marks.h"
#include "intro/intro.h"
#include "intro/state.h"
#include "platform/audio_output.h"
#include "platform/keyboard.h"
#include "platform/process.h"
#include "platform/window.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Run {
    double seconds = 60.0;
    Clock::time_point start;
    int reported = 0;          // whole seconds printed so far
    int64_t passesAtReport = 0;
    int effectsThisPass = 0;   // effect passes drawn in the current main-loop pass
    int secondPassFrames = 0;  // frames of this second with both post passes
    int framesWithPasses = 0;  // frames of this second with any post pass
    int secondPassFramesInLastFive = 0, framesInLastFive = 0;
    bool hadFocus = false; // without it the show reads its frozen rate, never the counter
    bool escaped = false;
};

void OnStage(void* user, int32_t stage, int32_t begin)
{
    if (stage == STAGE_EFFECT && begin) ++static_cast<Run*>(user)->effectsThisPass;
}

void OnPass(void* user)
{
    Run& r = *static_cast<Run*>(user);
    if (r.effectsThisPass > 0) ++r.framesWithPasses;
    if (r.effectsThisPass >= 2) ++r.secondPassFrames;
    r.effectsThisPass = 0;
    if (RuntimeWindowHasFocus()) r.hadFocus = true;
    double t = std::chrono::duration<double>(Clock::now() - r.start).count();
    if (int(t) > r.reported) {
        r.reported = int(t);
        std::printf("  %4d s %6lld %8d %6d %6d %6d %12d/%d\n", r.reported,
                    static_cast<long long>(IntroPassCount - r.passesAtReport), Frame.Fps, Pictures.FastSeconds,
                    Pictures.SlowSeconds, Pictures.LowPerformance, r.secondPassFrames, r.framesWithPasses);
        std::fflush(stdout);
        if (r.reported > r.seconds - 5) {
            r.secondPassFramesInLastFive += r.secondPassFrames;
            r.framesInLastFive += r.framesWithPasses;
        }
        r.passesAtReport = IntroPassCount;
        r.secondPassFrames = r.framesWithPasses = 0;
    }
    if (t >= r.seconds && !r.escaped) {
        InjectRuntimeKey(DIK_ESCAPE, 1);
        r.escaped = true;
    }
}

} // namespace

int main(int argc, char** argv)
{
    InitProcess();
    Run run;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--seconds" && i + 1 < argc) run.seconds = std::atof(argv[++i]);
        else {
            std::fprintf(stderr, "usage: bench_realtime [--seconds S]\n");
            return 2;
        }
    }
    if (!(run.seconds >= 1.0 && run.seconds <= 3600.0)) {
        std::fprintf(stderr, "bench_realtime: --seconds takes 1 to 3600\n");
        return 2;
    }
    PreferHeadlessDisplay();
    PreferNoAudioDevice();
    // The rasterizer's threads are left to the program (and to LP_NUM_THREADS when set).
    const char* video = std::getenv("SDL_VIDEODRIVER");
    const char* threads = std::getenv("LP_NUM_THREADS");
    std::printf("bench_realtime: the intro in real time for %.0f s, display %s, LP_NUM_THREADS=%s\n", run.seconds,
                video ? video : "(SDL's choice)", threads ? threads : "(the program's choice)");
    std::printf("  %6s %6s %8s %6s %6s %6s %14s\n", "wall", "passes", "counter", "fast", "slow", "low",
                "2nd pass/drawn");
    AddStageMarkListener(OnStage, &run);
    AddPassListener(OnPass, &run);
    run.start = Clock::now();
    int code = RunIntro(INTRO_DISPLAY_WINDOW);
    RemovePassListener(OnPass, &run);
    RemoveStageMarkListener(OnStage, &run);
    if (code != 0) return code;
    bool on = run.framesInLastFive > 0 && run.secondPassFramesInLastFive * 2 > run.framesInLastFive &&
              Pictures.LowPerformance == 0;
    std::printf("\nGoal\n  second pass still on at the end (last 5 s: %d of %d frames)   %s\n",
                run.secondPassFramesInLastFive, run.framesInLastFive,
                !run.hadFocus ? "not measured: the window had no focus" : on ? "met" : "NOT MET");
    return 0;
}
