// The intro program: the display it is drawn for and its question, the main routine
// (start-up, one pass a frame, shutdown), its pass listeners, and the set-up phases
// and passes the main routine runs.
#pragma once
#include <cstdint>

// The display the show is drawn for, and where the face picture lies on it.
constexpr int32_t ScreenWidth = 1280, ScreenHeight = 720;
constexpr int32_t FaceX = 530, FaceY = 70;
// The font picture's cells: one glyph each, ten to a row.
constexpr int32_t FontCellWidth = 21, FontCellHeight = 53, FontCellsPerRow = 10;

// How the display is chosen: by the question (the default), or answered
// beforehand from the command line (full screen takes the question's Yes path).
enum IntroDisplay { INTRO_DISPLAY_ASK = 0, INTRO_DISPLAY_WINDOW, INTRO_DISPLAY_FULLSCREEN };
// The display question's box: its caption and text. The web page shows them from
// here (web/make_page.cmake writes them into it): plain characters, no escapes.
constexpr char QuestionCaption[] = "Velunar DOve2013 Intro";
constexpr char QuestionText[] = "Do you wish a Fullscreen?";

// The main routine: asks the display question, opens the display, sets the show
// up, runs one pass per frame until Escape or a close request, releases what the
// set-up names for release and returns the exit code: 0, or 1 when no display
// could be opened (said on stderr; nothing is drawn then).
int RunIntro(IntroDisplay display = INTRO_DISPLAY_ASK);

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
// The pass while the window cannot be seen: the clock and the tune go on, nothing
// is drawn, the frame clock steps as FlipFrame's would and the pass waits about one
// display refresh.
void RunHiddenFrameStep();
constexpr uint32_t HiddenFrameMs = 16;
void ReleaseAtEnd();
