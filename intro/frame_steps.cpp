// Frame steps, time base and timeline: one pass of the main loop.
#include <cmath>

#include "engine/core/frame.h"
#include "engine/music/tune_player.h"
#include "engine/render/render_world.h"
#include "engine/render/effect.h"
#include "engine/render/render_target.h"
#include "intro/frame_steps.h"
#include "intro/gift_boxes.h"
#include "intro/greetings.h"
#include "intro/intro.h"
#include "intro/pictures.h"
#include "intro/state.h"
#include "platform/clock.h"
#include "platform/window.h"

FrameState Frame;

// With the default rounding mode nearbyint rounds halves to even: 2.5 gives 2 and 3.5 gives 4.
int32_t RoundEven(double v) { return int32_t(std::nearbyint(v)); }
double SinDeg(double degrees) { return std::sin(degrees * double(Pi) / 180.0); }
double CosDeg(double degrees) { return std::cos(degrees * double(Pi) / 180.0); }

void ResetFrameState()
{
    // Frame is value-initialised before the gift-box and picture state are reset.
    Frame = FrameState{};
    ResetGiftBoxMotion();
    ResetPictureState();
}

void StepTimeBase()
{
    Frame.MusicPos = GetMusicPosition();
    Frame.Now = ClockMilliseconds();
    // The frame counter only runs while our window has the focus.
    Frame.Fps = RuntimeWindowHasFocus() ? GetFPS() : Frame.LastFps;
    if (Frame.Fps != 0) {
        // Speed scales each step so that motion per second stays the same: 50 fps gives 1.2, 100
        // fps gives 0.6 and 25 fps gives 2.4.
        Frame.Speed = 1.2f * (50.0f / float(Frame.Fps));
        Frame.LastFps = Frame.Fps;
    } else {
        // With no frame count yet, such as the first frame without focus while LastFps is still 0,
        // Speed is 0 and nothing driven by Speed moves.
        Frame.Speed = 0.0f;
    }
}

void StepTimeline()
{
    TimelineEvent* e = ListFirst<TimelineEvent>(TimelineList);
    // Only the first event is looked at, and it fires only once MusicPos has passed its Time, so
    // at most one event is applied a frame; two events due together take two frames.
    if (!e || Frame.MusicPos <= e->Time) return;
    Frame.BGVal = float(e->NewBGVal);
    Frame.HandAlpha = float(e->NewHandAlpha);
    Frame.BGValRate = e->NewBGValRate;
    Frame.HandFadeRate = e->NewHandFadeRate;
    Frame.TextPhase = TextPhaseValue(e->NewTextPhase);
    Frame.LogoState = LogoStateValue(e->NewLogoState);
    // The event is deleted after its values are copied, so it never fires twice.
    ListDeleteCurrent(TimelineList);
}

// Largest of a channel's two levels.
static float ChannelLevel(int32_t channel)
{
    float left = 0.0f, right = 0.0f;
    GetMusicChannelVU(channel, &left, &right);
    return left > right ? left : right;
}

void ReactToChannelLevels(float level5, float level7)
{
    // Thresholds are the exact floats 0x3FBB5AC0 and 0x066E1590.
    if (level5 >= 1.4637069702148438f) Frame.Flash = 255.0f;
    // Intense takes only the values 50 and 200.
    Frame.Intense = level7 > 4.477866650239996e-35f ? 50.0f : 200.0f;
}

void StepMusicReactions() { ReactToChannelLevels(ChannelLevel(5), ChannelLevel(7)); }

void KeepTheTunePlaying()
{
    if (!IsMusicPlaying()) RestartMusic();
}

void RunHiddenFrameStep()
{
    StepTimeBase();
    // A hidden pass draws nothing; it keeps the time base and the tune going.
    if (WarmUpOver(int32_t(Frame.Now - Frame.StartTime))) KeepTheTunePlaying();
    // The clock steps where FlipFrame would, and the wait stands for the present's:
    // FrameTime, the FPS count and Speed read as if the pass had shown a frame.
    StepFrameClock();
    ClockSleep(HiddenFrameMs);
}

void RunFrameSteps()
{
    StepTimeBase();
    // During warm-up only the time base runs and the frame is flipped; nothing else is stepped or
    // drawn.
    if (WarmUpOver(int32_t(Frame.Now - Frame.StartTime))) {
        StepLightFade();
        // The timeline runs before the steps that read BGVal, HandAlpha and the phases, so a due
        // event takes effect this same frame.
        StepTimeline();
        KeepTheTunePlaying();
        StepLightOrbit();
        StepCamera();
        StepBoxWindow();
        StepMusicReactions();
        StepHands();
        StepEyes();
        Frame.HandAlpha -= Frame.Speed * Frame.HandFadeRate;
        if (Frame.HandAlpha < 0.0f) Frame.HandAlpha = 0.0f;
        if (Frame.TextPhase > TextNotStarted && Frame.TextPhase <= TextTyping) StepTypewriter();
        if (Frame.TextPhase == TextPageComplete) StepPageRelease();
        // The world is rendered before post-processing and the overlays drawn after it;
        // RenderToTexture and CopyTextureToScreen then put the composed frame on screen.
        RenderWorld();
        StepPostProcessing();
        StepBands();
        // The flash falls by a fixed 3 a frame, not scaled by Speed: from 255 it is gone after 85
        // frames.
        Frame.Flash -= 3.0f;
        if (Frame.Flash < 0.0f) Frame.Flash = 0.0f;
        StepLogo();
        StepLetters();
        StepGlowDots();
        RenderToTexture(ScreenTexture);
        CopyTextureToScreen(ScreenTexture);
        // The test comes before the add, so BGVal can end just above 200; for example 199 plus 5
        // gives 204.
        if (Frame.BGVal < 200.0f) Frame.BGVal += Frame.Speed * Frame.BGValRate;
    }
    FlipFrame();
}
