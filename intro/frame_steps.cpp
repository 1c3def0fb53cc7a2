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

uint32_t StartTime, Now;
int32_t MusicPos, Fps, LastFps;
float Speed, BGVal, BGValRate, Intense, HandAlpha, HandFadeRate, Flash;
int32_t TextPhase, LogoState;

int32_t RoundEven(double v) { return int32_t(std::nearbyint(v)); }
double SinDeg(double degrees) { return std::sin(degrees * double(Pi) / 180.0); }
double CosDeg(double degrees) { return std::cos(degrees * double(Pi) / 180.0); }

void ResetFrameState()
{
    LastFps = 50;
    Speed = 0.0f;
    BGVal = 200.0f;
    BGValRate = 0.0f;
    Intense = 50.0f;
    HandAlpha = 0.0f;
    HandFadeRate = 0.0f;
    Flash = 0.0f;
    TextPhase = 0;
    LogoState = 0;
    ResetGiftBoxMotion();
    ResetPictureState();
}

void StepTimeBase()
{
    MusicPos = GetMusicPosition();
    Now = ClockMilliseconds();
    // The frame counter only runs while our window has the focus.
    Fps = RuntimeWindowHasFocus() ? GetFPS() : LastFps;
    if (Fps != 0) {
        Speed = 1.2f * (50.0f / float(Fps));
        LastFps = Fps;
    } else {
        Speed = 0.0f;
    }
}

void StepTimeline()
{
    TimelineEvent* e = ListFirst<TimelineEvent>(TimelineList);
    if (!e || MusicPos <= e->Time) return;
    BGVal = float(e->NewBGVal);
    HandAlpha = float(e->NewHandAlpha);
    BGValRate = e->NewBGValRate;
    HandFadeRate = e->NewHandFadeRate;
    TextPhase = e->NewTextPhase;
    LogoState = e->NewLogoState;
    ListDeleteCurrent(TimelineList);
}

// Largest of a channel's two levels.
static float ChannelLevel(int32_t channel)
{
    float left = 0.0f, right = 0.0f;
    GetMusicChannelVU(channel, &left, &right);
    return left > right ? left : right;
}

void StepMusicReactions()
{
    // Thresholds are the exact floats 0x3FBB5AC0 and 0x066E1590.
    if (ChannelLevel(5) >= 1.4637069702148438f) Flash = 255.0f;
    Intense = ChannelLevel(7) > 4.477866650239996e-35f ? 50.0f : 200.0f;
}

void RunFrameSteps()
{
    StepTimeBase();
    if (int32_t(Now - StartTime) > 2000) {
        StepLightFade();
        StepTimeline();
        if (!IsMusicPlaying()) RestartMusic();
        StepLightOrbit();
        StepCamera();
        StepBoxWindow();
        StepMusicReactions();
        StepHands();
        StepEyes();
        HandAlpha -= Speed * HandFadeRate;
        if (HandAlpha < 0.0f) HandAlpha = 0.0f;
        if (TextPhase > 0 && TextPhase <= 500) StepTypewriter();
        if (TextPhase == 2000) StepPageRelease();
        RenderWorld();
        StepPostProcessing();
        StepBands();
        Flash -= 3.0f;
        if (Flash < 0.0f) Flash = 0.0f;
        StepLogo();
        StepLetters();
        StepGlowDots();
        RenderToTexture(ScreenTexture);
        CopyTextureToScreen(ScreenTexture);
        if (BGVal < 200.0f) BGVal += Speed * BGValRate;
    }
    FlipFrame();
}
