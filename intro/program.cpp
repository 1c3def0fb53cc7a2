// The main routine and its loop.
#include <cstdio>

#include "assets/assets.h"
#include "engine/core/display.h"
#include "engine/core/frame.h"
#include "engine/core/keyboard.h"
#include "engine/core/registry.h"
#include "intro/intro.h"
#include "platform/keyboard.h"
#include "platform/listeners.h"
#include "platform/process.h"
#include "platform/window.h"

int64_t IntroPassCount = 0;
namespace {
ListenerList<> PassListeners;
}

int AddPassListener(PassListenerFn fn, void* user) { return AddListener(PassListeners, fn, user); }
int RemovePassListener(PassListenerFn fn, void* user) { return RemoveListener(PassListeners, fn, user); }

// The display's result code.
static int32_t OpenShowDisplay(IntroDisplay display)
{
    int answer = display == INTRO_DISPLAY_FULLSCREEN ? IDYES : IDNO;
    if (display == INTRO_DISPLAY_ASK)
        answer = ShowMessageBox(QuestionText, QuestionCaption, MB_YESNO);
    // Without a message system the box cannot be answered: take No.
    if (answer == IDYES) {
        int32_t r = OpenDisplay(ScreenWidth, ScreenHeight, 32, 0);
        if (r == DISPLAY_OPEN) return r;
        // No such mode: the user is told (on Windows in a box too). Any other
        // failure the platform has told already, with its reason.
        if (r == DISPLAY_NO_MATCHING_MODE)
            TellUser("full screen needs a 1280x720 mode at 60 Hz, this screen has none: showing the intro in a window");
        else
            std::fprintf(stderr, "velunar: full screen could not be opened: showing the intro in a window\n");
    }
    // No, or full screen could not open: a borderless 1280x720 window centred on the screen.
    return OpenWindowedDisplay(0, 0, ScreenWidth, ScreenHeight, "", WS_POPUP | WINDOW_CENTRED);
}

// Takes every pending window event; 1 when one of them asks to close.
static int CloseRequested()
{
    int close = 0;
    for (int e; (e = PollWindowEvent()) != WINDOW_EVENT_NONE;)
        if (e == WINDOW_EVENT_CLOSE) close = 1;
    return close;
}

int RunIntro(IntroDisplay display)
{
    IntroPassCount = 0;
    InitEngine();
    SetupFirstPhase();
    if (int32_t result = OpenShowDisplay(display); result != DISPLAY_OPEN && !Device) {
        // Without a device no frame is ever shown: the loop would spin unseen.
        std::fprintf(stderr, "velunar: the display could not be opened (result %d)\n", result);
        return 1;
    }
    SetRuntimeWindowIcon(0, AssetStart(AssetIcon), size_t(AssetLength(AssetIcon)));
    SetHandleChecking(1);
    ShowRuntimeCursor(0);
    SetFrameSync(FRAME_SYNC_ON);
    FlipFrame();
    SetupSecondPhase();
    ReleaseFreeMemory(); // the set-up's decoded pictures and mesh copies are gone
    for (;;) {
        if (KeyDown(DIK_ESCAPE)) break;
        if (CloseRequested()) break;
        // Minimized or hidden: the music and clock go on, the drawing waits.
        if (RuntimeWindowHidden()) RunHiddenFrameStep();
        else RunFrameSteps();
        ++IntroPassCount;
        CallListeners(PassListeners);
    }
    ReleaseAtEnd();
    ShowRuntimeCursor(1);
    return 0;
}
