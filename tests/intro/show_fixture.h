// Fixture: the show set up on a headless display, offline (virtual clock, offline
// sound), once per test suite; each test then drives frame steps by hand.
#pragma once
#include <gtest/gtest.h>

#include "engine/core/display.h"
#include "engine/core/frame.h"
#include "engine/core/registry.h"
#include "engine/music/tune_player.h"
#include "intro/frame_steps.h"
#include "intro/intro.h"
#include "intro/offline.h"
#include "intro/state.h"
#include "platform/window.h"

class ShowTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        BeginOfflineRun(60, 7);
        SetupFirstPhase();
        ASSERT_EQ(OpenWindowedDisplay(0, 0, 1280, 720, "", WS_POPUP | WINDOW_CENTRED), DISPLAY_OPEN);
        SetupSecondPhase();
    }
    static void TearDownTestSuite()
    {
        ReleaseAtEnd();
        CloseMusic();
        CloseDisplay();
        EndOfflineRun();
    }
    void SetUp() override { FreeList(SpriteQueue); }
    // Draw requests queued for a sprite.
    static int QueuedFor(Handle sprite)
    {
        int n = 0;
        ListReset(SpriteQueue);
        while (Handle* r = ListNext<Handle>(SpriteQueue))
            if (*r == sprite) ++n; // a request's first field is its sprite handle
        return n;
    }
};
