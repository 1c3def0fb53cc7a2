// Velunar DOve2013 Intro in the browser: the same main routine as the program,
// started by the page (page.js). With a still time the show runs on the virtual
// clock and the offline sound up to that music time, as the capture tool does,
// and the page keeps that frame.
#include <emscripten.h>

#include <cstdint>

#include "engine/music/tune_player.h"
#include "intro/intro.h"
#include "intro/offline.h"
#include "platform/process.h"
#include "platform/window.h"
#include "velunar_version.h"

namespace {

int64_t StillFrame = -1;

// The page's request: the still's music time in seconds (negative: the live
// show) and the frame rate of its virtual clock. The page (web/page.js) is called
// as it is: a missing VelunarPage or call throws, and the page says the show stopped.
EM_JS(double, PageStillSeconds, (), { return VelunarPage.stillSeconds >= 0 ? VelunarPage.stillSeconds : -1; });
EM_JS(int, PageStillFps, (), { return VelunarPage.stillFps > 0 ? VelunarPage.stillFps | 0 : 60; });
EM_JS(void, TellPageEnded, (int still), { VelunarPage.ended(still); });

void OnOfflineFrame(void*, Direct3DDevice9*)
{
    if (OfflineShowFrames() - 1 >= StillFrame) RequestWindowClose();
}

} // namespace

int main()
{
    InitProcess();
    double still = PageStillSeconds();
    if (still >= 0) {
        int fps = PageStillFps();
        StillFrame = OfflineFrameAt(still, fps);
        BeginOfflineRun(fps, 1);
        AddOfflineFrameListener(OnOfflineFrame, nullptr);
    }
    int code = RunIntro();
    CloseMusic(); // the sound stops with the show
    if (still >= 0) {
        RemoveOfflineFrameListener(OnOfflineFrame, nullptr);
        EndOfflineRun();
    }
    TellPageEnded(still >= 0 ? 1 : 0);
    return code;
}

// Music position in milliseconds, for the page's status line and its tests.
extern "C" EMSCRIPTEN_KEEPALIVE int VelunarMusicPosition() { return GetMusicPosition(); }
// Sound frames the player has rendered since the tune's start (ahead of what is heard).
extern "C" EMSCRIPTEN_KEEPALIVE int VelunarMusicSamplePosition() { return GetMusicSamplePosition(); }
// The version of this build, for the end card's "about" line.
extern "C" EMSCRIPTEN_KEEPALIVE const char* VelunarVersionText() { return VELUNAR_VERSION_TEXT; }
