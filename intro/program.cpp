// The main routine and its loop.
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

static void OpenShowDisplay()
{
    int answer = ShowMessageBox("Do you wish a Fullscreen?", "Velunar DOve2013 Intro", MB_YESNO);
    // Without a message system the box cannot be answered: take No.
    if (answer == IDYES && OpenDisplay(1280, 720, 32, 0) == DISPLAY_OPEN) return;
    // No, or full screen could not open: a borderless 1280x720 window centred on the screen.
    OpenWindowedDisplay(0, 0, 1280, 720, "", WS_POPUP | WINDOW_CENTRED);
}

// Takes every pending window event; 1 when one of them asks to close.
static int CloseRequested()
{
    int close = 0;
    for (int e; (e = PollWindowEvent()) != WINDOW_EVENT_NONE;)
        if (e == WINDOW_EVENT_CLOSE) close = 1;
    return close;
}

int RunIntro()
{
    IntroPassCount = 0;
    InitEngine();
    SetupFirstPhase();
    OpenShowDisplay();
    SetHandleChecking(1);
    ShowRuntimeCursor(0);
    SetFrameSync(1);
    FlipFrame();
    SetupSecondPhase();
    ReleaseFreeMemory(); // the set-up's decoded pictures and mesh copies are gone
    for (;;) {
        if (KeyDown(DIK_ESCAPE)) break;
        if (CloseRequested()) break;
        RunFrameSteps();
        ++IntroPassCount;
        CallListeners(PassListeners);
    }
    ReleaseAtEnd();
    ShowRuntimeCursor(1);
    return 0;
}
