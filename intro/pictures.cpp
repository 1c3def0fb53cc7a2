// Picture layer and post-processing: hands, eyes, the two effect passes, bands,
// logo and glow dots.
#include "engine/core/frame.h"
#include "engine/core/random.h"
#include "engine/render/effect.h"
#include "engine/render/render_target.h"
#include "engine/render/sprite.h"
#include "intro/pictures.h"
#include "intro/state.h"
#include "platform/clock.h"

// Holds the hand angles, the logo position and alpha, and the performance counters;
// ResetPictureState puts every member back to the defaults declared in PictureState.
PictureState Pictures;

void ResetPictureState() { Pictures = PictureState{}; }

// All twenty particles orbit the same centre (670, 500) at radius 70, each starting from random
// angles with speeds of 0.2 to 3 degrees per step.
void AddGlowParticles()
{
    for (int i = 0; i < 20; ++i) {
        GlowParticle* p = ListAdd<GlowParticle>(GlowList);
        p->CentreX = 670.0f;
        p->CentreY = 500.0f;
        p->AngleX = float(RandomInt(0, 360));
        p->AngleY = float(RandomInt(0, 360));
        p->SpeedX = RandomFloat(0.2f, 3.0f);
        p->SpeedY = RandomFloat(0.2f, 3.0f);
        p->RadiusX = 70.0f;
        p->RadiusY = 70.0f;
    }
}

// Subtracts 360 at most once, so for steps below 360 the angle stays within 0 to 360: for example,
// 359 + 2 gives 361, which becomes 1.
static void Advance(float& angle, float by)
{
    angle += by;
    if (angle > 360.0f) angle -= 360.0f;
}

void StepHands()
{
    Advance(Pictures.HandAngle1, Frame.Speed * 0.6f);
    Advance(Pictures.HandAngle2, Frame.Speed * 0.8f);
    Advance(Pictures.HandAngle3, Frame.Speed * 0.3f);
    const PictureState& p = Pictures;
    double dx = 50 * SinDeg(p.HandAngle1), dy = 100 * SinDeg(p.HandAngle2), tilt = 30 * CosDeg(p.HandAngle3);
    // The angles advance even while the hands are hidden, so the motion carries on from where it
    // is when they reappear.
    if (Frame.HandAlpha <= 0.0f) return;
    // A queued draw keeps the rotation of its moment: each frame shows the previous frame's tilt.
    DisplayTransparentSprite(RightHandSprite, RoundEven(800 + dx), RoundEven(300 + dy), RoundEven(Frame.HandAlpha));
    RotateSprite(RightHandSprite, float(tilt));
    DisplayTransparentSprite(LeftHandSprite, RoundEven(250 - dx), RoundEven(300 + dy), RoundEven(Frame.HandAlpha));
    // The left sprite was turned 180 at setup, so 180 - tilt mirrors the right hand: a tilt of 30
    // gives 30 on the right and 150 on the left.
    RotateSprite(LeftHandSprite, float(180 - tilt));
}

void StepEyes()
{
    if (Frame.BGVal > 1.0f) DisplayTransparentSprite(EyesSprite, 593, 277, RoundEven(Frame.Flash));
}

// The system clock in seconds, as the effects' "time".
static float EffectTime() { return float(double(GetTimer()) / 100000.0); }

void StepPostProcessing()
{
    Handle fx1 = EffectTable[1], fx2 = EffectTable[2];
    // fx1 reads the screen copy and writes its result back into ScreenTexture, and fx2 then reads
    // that result, so the two passes must run in this order.
    CopyScreenToTexture(ScreenTexture);
    SetEffectTechnique(fx1, "PostProcess");
    SetEffectTexture(fx1, "texture0", ScreenTexture);
    SetEffectTexture(fx1, "texture2", BackgroundTexture);
    SetEffectFloat(fx1, "BGVal", Frame.BGVal);
    SetEffectFloat(fx1, "Intense", Frame.Intense);
    SetEffectFloat(fx1, "time", EffectTime());
    RenderEffectToTexture(ScreenTexture, fx1);

    // The signed difference counts a second only once 1000 ms have passed. With Now 5000 and a
    // stamp of 3900 the difference is 1100, so one second is counted.
    if (Frame.Fps > 45 && Pictures.LowPerformance == 0) {
        if (int32_t(Frame.Now - Pictures.FastStamp) > 1000) {
            Pictures.FastSeconds += 1;
            Pictures.FastStamp = ClockMilliseconds();
        }
        SetEffectTexture(fx2, "texture0", ScreenTexture);
        SetEffectFloat(fx2, "postfx", 1.0f);
        SetEffectFloat(fx2, "time", EffectTime());
        RenderEffectToTexture(ScreenTexture, fx2);
    } else if (Pictures.LowPerformance == 0) {
        if (int32_t(Frame.Now - Pictures.SlowStamp) > 1000) {
            Pictures.SlowSeconds += 1;
            Pictures.SlowStamp = ClockMilliseconds();
        }
        // The two counts add up over the whole run and need not be consecutive. Once both exceed
        // 5, LowPerformance turns off fx2 and stops the counting until ResetPictureState.
        if (Pictures.SlowSeconds > 5 && Pictures.FastSeconds > 5) Pictures.LowPerformance = 1;
    }
}

void StepBands()
{
    DisplaySprite(BandSprite, 0, 0);
    DisplaySprite(SkylineSprite, 0, 547);
}

void StepLogo()
{
    if (Frame.LogoState != LogoShown) return;
    // The logo is drawn before it moves, so its first frame is at x 1400 with alpha 0. At Speed 2
    // it reaches x 820 after 290 frames.
    DisplayTransparentSprite(LogoSprite, RoundEven(Pictures.LogoX), 10, RoundEven(Pictures.LogoAlpha));
    Pictures.LogoX -= Frame.Speed;
    if (Pictures.LogoX < 820.0f) Pictures.LogoX = 820.0f;
    Pictures.LogoAlpha += Frame.Speed * 0.4f;
    if (Pictures.LogoAlpha > 255.0f) Pictures.LogoAlpha = 255.0f;
}

void StepGlowDots()
{
    if (Frame.HandAlpha <= 0.0f) return;
    ListReset(GlowList);
    while (GlowParticle* p = ListNext<GlowParticle>(GlowList)) {
        // The 7 is stored in the particle, so a single slow frame fixes that particle's speed for
        // the rest of the run.
        if (Frame.Fps < 100) p->SpeedX = p->SpeedY = 7.0f;
        // The offsets use the angle from before the step.
        double ox = SinDeg(p->AngleX) * p->RadiusX;
        Advance(p->AngleX, p->SpeedX);
        double oy = CosDeg(p->AngleY) * p->RadiusY;
        Advance(p->AngleY, p->SpeedY);
        // Makes the size follow HandAlpha: at 255 the size is about 500, the scale set in
        // SetupSecondPhase. The shift half is then 80.
        float size = Frame.HandAlpha * 1.9607843f;
        float half = size * 0.32f / 2.0f;
        ScaleSprite(GlowSpriteB, size, size);
        DisplayTransparentSprite(GlowSpriteB, RoundEven(p->CentreX + ox - half), RoundEven(p->CentreY + oy - half),
                                 100);
    }
}
