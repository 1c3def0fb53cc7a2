#include "intro/pictures.h"
#include "platform/clock.h"
#include "tests/intro/show_fixture.h"

using PicturesTest = ShowTest;

TEST_F(PicturesTest, NoHandsAndNoGlowDotsWithoutHandAlpha)
{
    HandAlpha = 0.0f;
    Speed = 1.0f;
    Fps = 60;
    StepHands();
    StepGlowDots();
    EXPECT_EQ(QueuedFor(RightHandSprite), 0);
    EXPECT_EQ(QueuedFor(LeftHandSprite), 0);
    EXPECT_EQ(QueuedFor(GlowSpriteB), 0);
    HandAlpha = 255.0f;
    StepHands();
    StepGlowDots();
    EXPECT_EQ(QueuedFor(RightHandSprite), 1);
    EXPECT_EQ(QueuedFor(LeftHandSprite), 1);
    EXPECT_EQ(QueuedFor(GlowSpriteB), 20);
    FreeList(SpriteQueue);
}

TEST_F(PicturesTest, SlowMachinesNeverDropTheSecondPassOnTheirOwn)
{
    ResetPictureState();
    // 45 frames per second counts as slow; a machine that is never faster than
    // that counts only slow seconds and never switches to low performance.
    Fps = 45;
    for (int s = 0; s < 10; ++s) {
        Now = ClockMilliseconds();
        StepPostProcessing();
        ClockAdvance(1001 * 10000);
    }
    EXPECT_EQ(SlowSeconds, 10);
    EXPECT_EQ(FastSeconds, 0);
    EXPECT_EQ(LowPerformance, 0);
    // More than five seconds on each side of the mark: the second pass goes for good.
    Fps = 60;
    for (int s = 0; s < 6; ++s) {
        Now = ClockMilliseconds();
        StepPostProcessing();
        ClockAdvance(1001 * 10000);
    }
    EXPECT_EQ(FastSeconds, 6);
    Fps = 30;
    Now = ClockMilliseconds();
    StepPostProcessing();
    EXPECT_EQ(LowPerformance, 1);
    Fps = 60;
    int fast = FastSeconds;
    ClockAdvance(1001 * 10000);
    Now = ClockMilliseconds();
    StepPostProcessing();
    EXPECT_EQ(FastSeconds, fast); // no second pass any more
    ResetPictureState();
}

TEST_F(PicturesTest, LogoSlidesInAndStops)
{
    ResetPictureState();
    LogoState = 1;
    Speed = 1.0f;
    for (int i = 0; i < 580; ++i) StepLogo();
    EXPECT_EQ(LogoX, 820.0f);
    EXPECT_LT(LogoAlpha, 255.0f); // the alpha keeps rising after the logo stopped
    for (int i = 0; i < 60; ++i) StepLogo();
    EXPECT_EQ(LogoAlpha, 255.0f);
    EXPECT_EQ(QueuedFor(LogoSprite), 640);
    LogoState = 0;
    FreeList(SpriteQueue);
}
