// The intro program: start-up, the main loop, shutdown.
#pragma once
#include <cstdint>

// The main routine: asks the display question, opens the display, sets the show
// up, runs one pass per frame until Escape or a close request, releases what the
// set-up names for release and returns the exit code (0).
int RunIntro();

// Passes of the main loop run since RunIntro started.
extern int64_t IntroPassCount;
// Pass listeners (tests and tools): called after every pass of the main loop, in
// the order added. Add and remove return 1 or 0 (see platform/listeners.h).
typedef void (*PassListenerFn)(void* user);
int AddPassListener(PassListenerFn fn, void* user);
int RemovePassListener(PassListenerFn fn, void* user);

// Start-up phases and the frame step (one unit each; see setup.cpp and frame_steps.cpp).
void SetupFirstPhase();
void SetupSecondPhase();
void RunFrameSteps();
void ReleaseAtEnd();
