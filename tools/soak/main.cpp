// velunar-soak: runs the show offline (virtual clock, offline sound) for a long stretch
// of show time at a low frame rate and prints, once a show minute, what must stay
// bounded: the greeting pages done, the letter list and every engine list, the resident
// memory, and any GL error. Ends with a verdict line; exit code 1 when a check failed,
// 2 for bad options.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/core/display.h"
#include "engine/core/registry.h"
#include "engine/music/tune_player.h"
#include "intro/intro.h"
#include "intro/offline.h"
#include "intro/state.h"
#include "platform/d3d9.h"
#include "platform/process.h"
#include "platform/window.h"
#include "tools/common/interrupt.h"
#include "tools/common/numbers.h"
#include "tools/common/tool_command.h"

namespace {

const char* const Usage =
    "Runs the show offline for M minutes of show time (default 30) at F frames a second\n"
    "(default 10, at most 240) and checks that pages keep coming, the lists stay bounded,\n"
    "the memory stays flat after the second minute (measured from 3 minutes on) and GL\n"
    "reports no error. Exit codes: 0 passed, 1 a check failed, 2 bad options.";

// The memory after warm-up is compared from this many minutes on.
constexpr double RssMinutes = 3;

double Minutes = 30;
int RunFps = 10;
int64_t Pages = 0, TextCycles = 0, GlErrors = 0;
TextPhaseValue LastTextPhase = TextNotStarted;
int32_t LastLineIndex = 0;
int32_t MaxLetters = 0, MaxSprites = 0, MaxQueue = 0, MaxTextures = 0;
long StartRssKb = 0, PeakRssKb = 0, RssAtMinute2 = 0, RssKb = 0;

long ResidentKb()
{
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return resident * 4;
}

void AfterPass(void*)
{
    // A page is done when the typewriter hands over to the page release.
    if (Frame.TextPhase == TextPageComplete && LastTextPhase != TextPageComplete) ++Pages;
    if (Greetings.LineIndex == 0 && LastLineIndex == LastLine) ++TextCycles;
    LastTextPhase = Frame.TextPhase;
    LastLineIndex = Greetings.LineIndex;
    for (uint32_t e; (e = NextGpuError()) != 0;) {
        if (GlErrors++ < 5) std::printf("GL error 0x%04X at pass %lld\n", e, (long long)IntroPassCount);
    }
    int32_t letters = ListCount(LetterList);
    if (letters > MaxLetters) MaxLetters = letters;
    if (ListCount(SpriteList) > MaxSprites) MaxSprites = ListCount(SpriteList);
    if (ListCount(SpriteQueue) > MaxQueue) MaxQueue = ListCount(SpriteQueue);
    if (ListCount(TextureList) > MaxTextures) MaxTextures = ListCount(TextureList);

    int64_t perMinute = int64_t(60) * RunFps;
    if (IntroPassCount % perMinute == 0) {
        RssKb = ResidentKb();
        if (RssKb > PeakRssKb) PeakRssKb = RssKb;
        if (IntroPassCount == 2 * perMinute) RssAtMinute2 = RssKb;
        std::printf("min %3lld  music %7d ms  pages %3lld  letters %4d  meshes %4d cameras %d lights %d textures %3d "
                    "sprites %3d queue %4d effects %d fonts %d glow %3d timeline %d  rss %7ld kB\n",
                    (long long)(IntroPassCount / perMinute), GetMusicPosition(), (long long)Pages, letters,
                    ListCount(MeshList), ListCount(CameraList), ListCount(LightList), ListCount(TextureList),
                    ListCount(SpriteList), ListCount(SpriteQueue), ListCount(EffectList), ListCount(FontList),
                    ListCount(GlowList), ListCount(TimelineList), RssKb);
        std::fflush(stdout);
    }
    if (IntroPassCount >= int64_t(Minutes * 60.0 * RunFps) || InterruptSignal()) RequestWindowClose();
}

} // namespace

int main(int argc, char** argv)
{
    InitProcess();
    CLI::App app(Usage, "velunar-soak");
    std::string minutes, fps;
    app.add_option("--minutes", minutes, "minutes of show time (default 30)");
    app.add_option("--fps", fps, "frames a second, 1..240 (default 10)");
    if (int code = ReadToolCommand(&app, argc, argv); code >= 0) return code;
    uint64_t wholeFps = 0;
    if (app.count("--minutes") && !(ParseNumber(minutes, &Minutes) && Minutes > 0.0 && Minutes <= 7 * 24 * 60))
        return RefuseCommand("--minutes wants a positive number of minutes (got '" + minutes + "')");
    if (app.count("--fps")) {
        if (!ParseWhole(fps, 240, &wholeFps) || wholeFps < 1)
            return RefuseCommand("--fps wants a whole number from 1 to 240 (got '" + fps + "')");
        RunFps = int(wholeFps);
    }
    // No window on the desktop, unless the user chose a video driver.
    PreferHeadlessDisplay();
    CatchInterrupts();
    StartRssKb = ResidentKb();
    BeginOfflineRun(RunFps, 1);
    AddPassListener(AfterPass, nullptr);
    int rc = RunIntro();
    RemovePassListener(AfterPass, nullptr);
    // The intro leaves its objects to the end of the process; released here, so a
    // leak check at exit sees only what the show itself lost.
    CloseMusic();
    CloseDisplay();
    EndOfflineRun();
    if (rc != 0) {
        std::fprintf(stderr, "velunar-soak: cannot soak without a display\n");
        return 1;
    }
    if (int signal = InterruptSignal()) {
        std::fprintf(stderr, "velunar-soak: interrupted after %lld passes\n", (long long)IntroPassCount);
        EndForSignal(signal);
    }
    long endRss = ResidentKb();

    // Bounded: pages keep coming (one at least every few show minutes), letters stay
    // below a few pages' worth, memory after warm-up grows by less than 5%.
    bool pagesOk = Pages >= int64_t(Minutes / 3);
    bool lettersOk = MaxLetters < 1000;
    // The last reading is at the last whole minute: it says something from minute 3 on.
    bool rssMeasured = RssAtMinute2 > 0 && IntroPassCount >= int64_t(RssMinutes * 60 * RunFps);
    bool rssOk = !rssMeasured || RssKb <= RssAtMinute2 + RssAtMinute2 / 20;
    bool gpuOk = GlErrors == 0;
    std::printf("passes %lld, show time %.1f min, pages %lld, text cycles %lld, max letters %d, max sprites %d, "
                "max queue %d, max textures %d, GL errors %lld\n",
                (long long)IntroPassCount, double(IntroPassCount) / RunFps / 60.0, (long long)Pages,
                (long long)TextCycles, MaxLetters, MaxSprites, MaxQueue, MaxTextures, (long long)GlErrors);
    std::printf("rss: at start %ld kB, at minute 2 %ld kB, last in the show %ld kB, peak %ld kB, after close %ld kB\n",
                StartRssKb, RssAtMinute2, RssKb, PeakRssKb, endRss);
    bool ok = rc == 0 && pagesOk && lettersOk && rssOk && gpuOk;
    std::printf("soak %s (pages %s, letters %s, rss %s, gl %s)\n", ok ? "PASSED" : "FAILED", pagesOk ? "ok" : "FEW",
                lettersOk ? "ok" : "GROWING", !rssMeasured ? "not measured (under 3 minutes)" : rssOk ? "flat" : "GROWING",
                gpuOk ? "ok" : "ERRORS");
    return ok ? 0 : 1;
}
