// velunar-soak: runs the show offline (virtual clock, offline sound) for a long stretch
// of show time at a low frame rate and prints, once a show minute, what must stay
// bounded: the greeting pages done, the letter list and every engine list, the resident
// memory, and any GL error. Ends with a verdict line; exit code 1 when a check failed.
//
// Usage: velunar-soak [--minutes M] [--fps F]      (defaults: 30 minutes at 10 fps)

#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/core/registry.h"
#include "engine/music/tune_player.h"
#include "intro/intro.h"
#include "intro/offline.h"
#include "intro/state.h"
#include "platform/d3d9.h"
#include "platform/process.h"
#include "platform/window.h"

namespace {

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
    if (IntroPassCount >= int64_t(Minutes * 60.0 * RunFps)) RequestWindowClose();
}

} // namespace

int main(int argc, char** argv)
{
    InitProcess();
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string a = argv[i];
        if (a == "--minutes") Minutes = std::atof(argv[i + 1]);
        else if (a == "--fps") RunFps = std::atoi(argv[i + 1]);
    }
    if (Minutes <= 0 || RunFps <= 0) {
        std::fprintf(stderr, "usage: velunar-soak [--minutes M] [--fps F]\n");
        return 2;
    }
    StartRssKb = ResidentKb();
    BeginOfflineRun(RunFps, 1);
    AddPassListener(AfterPass, nullptr);
    int rc = RunIntro();
    RemovePassListener(AfterPass, nullptr);
    EndOfflineRun();
    long endRss = ResidentKb();

    // Bounded: pages keep coming (one at least every few show minutes), letters stay
    // below a few pages' worth, memory after warm-up grows by less than 5%.
    bool pagesOk = Pages >= int64_t(Minutes / 3);
    bool lettersOk = MaxLetters < 1000;
    bool rssOk = RssAtMinute2 == 0 || RssKb <= RssAtMinute2 + RssAtMinute2 / 20;
    bool gpuOk = GlErrors == 0;
    std::printf("passes %lld, show time %.1f min, pages %lld, text cycles %lld, max letters %d, max sprites %d, "
                "max queue %d, max textures %d, GL errors %lld\n",
                (long long)IntroPassCount, double(IntroPassCount) / RunFps / 60.0, (long long)Pages,
                (long long)TextCycles, MaxLetters, MaxSprites, MaxQueue, MaxTextures, (long long)GlErrors);
    std::printf("rss: at start %ld kB, at minute 2 %ld kB, last in the show %ld kB, peak %ld kB, after close %ld kB\n",
                StartRssKb, RssAtMinute2, RssKb, PeakRssKb, endRss);
    bool ok = rc == 0 && pagesOk && lettersOk && rssOk && gpuOk;
    std::printf("soak %s (pages %s, letters %s, rss %s, gl %s)\n", ok ? "PASSED" : "FAILED", pagesOk ? "ok" : "FEW",
                lettersOk ? "ok" : "GROWING", rssOk ? "flat" : "GROWING", gpuOk ? "ok" : "ERRORS");
    return ok ? 0 : 1;
}
