/*
 * Runs RunIntro in-process with a virtual clock and scripted message-box answers. The tests check
 * how a held Escape and a pass listener's close request end the run, and how the display choice
 * picks windowed or full-screen presentation.
 */
#include <gtest/gtest.h>

#include "engine/core/display.h"
#include "intro/intro.h"
#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/window.h"

namespace {

int ClosingPass = 0;
// Runs as a pass listener and requests a close once IntroPassCount equals ClosingPass, so the run
// ends with exactly that many passes.
void CloseAfterPass(void*)
{
    if (IntroPassCount == ClosingPass) RequestWindowClose();
}

// Sets the virtual clock and a No answer to the full-screen question. The destructor undoes each
// setting, so nothing leaks into later tests even when an ASSERT ends a test or a loop case early.
struct ProgramRun {
    ProgramRun()
    {
        ClockUseVirtual(1);
        SetMessageBoxAnswer(IDNO);
    }
    ~ProgramRun()
    {
        RemovePassListener(CloseAfterPass, nullptr);
        InjectRuntimeKey(DIK_ESCAPE, 0);
        CloseDisplay();
        SetAdapterModesForTest({}, nullptr);
        SetMessageBoxAnswer(0);
        ClockUseVirtual(0);
    }
};

} // namespace

TEST(Program, EscapeHeldAtStartEndsBeforeTheFirstPass)
{
    ProgramRun run;
    // With Escape held before the run, RunIntro returns 0 with no pass run, and the question has
    // still been asked once.
    InjectRuntimeKey(DIK_ESCAPE, 1);
    int boxes = MessageBoxCount();
    EXPECT_EQ(RunIntro(), 0);
    EXPECT_EQ(IntroPassCount, 0);
    EXPECT_EQ(MessageBoxCount(), boxes + 1);
    EXPECT_STREQ(LastMessageBoxCaption(), "Velunar DOve2013 Intro");
    EXPECT_STREQ(LastMessageBoxText(), "Do you wish a Fullscreen?");
    // No: the borderless window of 1280x720.
    EXPECT_EQ(DisplayWidth, 1280);
    EXPECT_EQ(PresentParameters.Windowed, 1);
    EXPECT_EQ(PresentParameters.PresentationInterval, uint32_t(D3DPRESENT_INTERVAL_ONE));
}

TEST(Program, CloseRequestEndsAtTheNextTest)
{
    ProgramRun run;
    ClosingPass = 3;
    AddPassListener(CloseAfterPass, nullptr);
    EXPECT_EQ(RunIntro(), 0);
    EXPECT_EQ(IntroPassCount, 3);
}

// A display chosen beforehand skips the question; full screen, chosen or answered
// Yes, takes its mode when the screen has it, else the window.
TEST(Program, DisplayChoiceAndTheWindowWithoutAFullScreenMode)
{
    D3DDISPLAYMODE desktop{1920, 1080, 60, D3DFMT_X8R8G8B8};
    struct Case {
        IntroDisplay display;
        D3DDISPLAYMODE mode;
        uint32_t windowed;
    } cases[] = {
        {INTRO_DISPLAY_WINDOW, {1280, 720, 60, D3DFMT_X8R8G8B8}, 1},
        {INTRO_DISPLAY_FULLSCREEN, {1280, 720, 60, D3DFMT_X8R8G8B8}, 0},
        {INTRO_DISPLAY_FULLSCREEN, {1280, 720, 75, D3DFMT_X8R8G8B8}, 1},
        {INTRO_DISPLAY_ASK, {1280, 720, 75, D3DFMT_X8R8G8B8}, 1}, // Yes without a full-screen mode: the window
    };
    for (const Case& c : cases) {
        ProgramRun run;
        bool asks = c.display == INTRO_DISPLAY_ASK;
        SetMessageBoxAnswer(asks ? IDYES : 0);  // else a question asked now would be a real box
        SetAdapterModesForTest({c.mode}, &desktop);
        // Escape held ends each run before its first pass, so only the display setup is checked.
        InjectRuntimeKey(DIK_ESCAPE, 1);
        int boxes = MessageBoxCount();
        EXPECT_EQ(RunIntro(c.display), 0);
        EXPECT_EQ(MessageBoxCount(), boxes + (asks ? 1 : 0)) << c.display;
        ASSERT_NE(Device, nullptr) << c.display;
        // Only a 1280x720 mode at 60 Hz allows full screen. With only 75 Hz, full screen, whether
        // chosen or answered Yes, falls back to the window.
        EXPECT_EQ(PresentParameters.Windowed, c.windowed) << c.display << " at " << c.mode.RefreshRate << " Hz";
        EXPECT_EQ(DisplayWidth, 1280);
    }
}
