#include "intro/pictures.h"
#include "platform/clock.h"
#include "tests/intro/show_fixture.h"

using PicturesTest = ShowTest;

TEST_F(PicturesTest, NoHandsAndNoGlowDotsWithoutHandAlpha)
{
    Frame.HandAlpha = 0.0f;
    Frame.Speed = 1.0f;
    Frame.Fps = 60;
    StepHands();
    StepGlowDots();
    EXPECT_EQ(QueuedFor(RightHandSprite), 0);
    EXPECT_EQ(QueuedFor(LeftHandSprite), 0);
    EXPECT_EQ(QueuedFor(GlowSpriteB), 0);
    Frame.HandAlpha = 255.0f;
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
    Frame.Fps = 45;
    for (int s = 0; s < 10; ++s) {
        Frame.Now = ClockMilliseconds();
        StepPostProcessing();
        ClockAdvance(1001 * 10000);
    }
    EXPECT_EQ(Pictures.SlowSeconds, 10);
    EXPECT_EQ(Pictures.FastSeconds, 0);
    EXPECT_EQ(Pictures.LowPerformance, 0);
    // More than five seconds on each side of the mark: the second pass goes for good.
    Frame.Fps = 60;
    for (int s = 0; s < 6; ++s) {
        Frame.Now = ClockMilliseconds();
        StepPostProcessing();
        ClockAdvance(1001 * 10000);
    }
    EXPECT_EQ(Pictures.FastSeconds, 6);
    Frame.Fps = 30;
    Frame.Now = ClockMilliseconds();
    StepPostProcessing();
    EXPECT_EQ(Pictures.LowPerformance, 1);
    Frame.Fps = 60;
    int fast = Pictures.FastSeconds;
    ClockAdvance(1001 * 10000);
    Frame.Now = ClockMilliseconds();
    StepPostProcessing();
    EXPECT_EQ(Pictures.FastSeconds, fast); // no second pass any more
    ResetPictureState();
}

TEST_F(PicturesTest, LogoSlidesInAndStops)
{
    ResetPictureState();
    Frame.LogoState = LogoShown;
    Frame.Speed = 1.0f;
    for (int i = 0; i < 580; ++i) StepLogo();
    EXPECT_EQ(Pictures.LogoX, 820.0f);
    EXPECT_LT(Pictures.LogoAlpha, 255.0f); // the alpha keeps rising after the logo stopped
    for (int i = 0; i < 60; ++i) StepLogo();
    EXPECT_EQ(Pictures.LogoAlpha, 255.0f);
    EXPECT_EQ(QueuedFor(LogoSprite), 640);
    Frame.LogoState = LogoHidden;
    FreeList(SpriteQueue);
}
