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

float HandAngle1, HandAngle2, HandAngle3, LogoX, LogoAlpha;
int32_t LowPerformance, FastSeconds, SlowSeconds;
uint32_t FastStamp, SlowStamp;

void ResetPictureState()
{
    HandAngle1 = HandAngle2 = HandAngle3 = 0.0f;
    LogoX = 1400.0f;
    LogoAlpha = 0.0f;
    LowPerformance = 0;
    FastSeconds = SlowSeconds = 0;
    FastStamp = SlowStamp = 0;
}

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

static void Advance(float& angle, float by)
{
    angle += by;
    if (angle > 360.0f) angle -= 360.0f;
}

void StepHands()
{
    Advance(HandAngle1, Speed * 0.6f);
    Advance(HandAngle2, Speed * 0.8f);
    Advance(HandAngle3, Speed * 0.3f);
    double dx = 50 * SinDeg(HandAngle1), dy = 100 * SinDeg(HandAngle2), tilt = 30 * CosDeg(HandAngle3);
    if (HandAlpha <= 0.0f) return;
    // A queued draw keeps the rotation of its moment: each frame shows the previous frame's tilt.
    DisplayTransparentSprite(RightHandSprite, RoundEven(800 + dx), RoundEven(300 + dy), RoundEven(HandAlpha));
    RotateSprite(RightHandSprite, float(tilt));
    DisplayTransparentSprite(LeftHandSprite, RoundEven(250 - dx), RoundEven(300 + dy), RoundEven(HandAlpha));
    RotateSprite(LeftHandSprite, float(180 - tilt));
}

void StepEyes()
{
    if (BGVal > 1.0f) DisplayTransparentSprite(EyesSprite, 593, 277, RoundEven(Flash));
}

// The system clock in seconds, as the effects' "time".
static float EffectTime() { return float(double(GetTimer()) / 100000.0); }

void StepPostProcessing()
{
    Handle fx1 = EffectTable[1], fx2 = EffectTable[2];
    CopyScreenToTexture(ScreenTexture);
    SetEffectTechnique(fx1, "PostProcess");
    SetEffectTexture(fx1, "texture0", ScreenTexture);
    SetEffectTexture(fx1, "texture2", BackgroundTexture);
    SetEffectFloat(fx1, "BGVal", BGVal);
    SetEffectFloat(fx1, "Intense", Intense);
    SetEffectFloat(fx1, "time", EffectTime());
    RenderEffectToTexture(ScreenTexture, fx1);

    if (Fps > 45 && LowPerformance == 0) {
        if (int32_t(Now - FastStamp) > 1000) {
            FastSeconds += 1;
            FastStamp = ClockMilliseconds();
        }
        SetEffectTexture(fx2, "texture0", ScreenTexture);
        SetEffectFloat(fx2, "postfx", 1.0f);
        SetEffectFloat(fx2, "time", EffectTime());
        RenderEffectToTexture(ScreenTexture, fx2);
    } else if (LowPerformance == 0) {
        if (int32_t(Now - SlowStamp) > 1000) {
            SlowSeconds += 1;
            SlowStamp = ClockMilliseconds();
        }
        if (SlowSeconds > 5 && FastSeconds > 5) LowPerformance = 1;
    }
}

void StepBands()
{
    DisplaySprite(BandSprite, 0, 0);
    DisplaySprite(SkylineSprite, 0, 547);
}

void StepLogo()
{
    if (LogoState != 1) return;
    DisplayTransparentSprite(LogoSprite, RoundEven(LogoX), 10, RoundEven(LogoAlpha));
    LogoX -= Speed;
    if (LogoX < 820.0f) LogoX = 820.0f;
    LogoAlpha += Speed * 0.4f;
    if (LogoAlpha > 255.0f) LogoAlpha = 255.0f;
}

void StepGlowDots()
{
    if (HandAlpha <= 0.0f) return;
    ListReset(GlowList);
    while (GlowParticle* p = ListNext<GlowParticle>(GlowList)) {
        if (Fps < 100) p->SpeedX = p->SpeedY = 7.0f;
        double ox = SinDeg(p->AngleX) * p->RadiusX;
        Advance(p->AngleX, p->SpeedX);
        double oy = CosDeg(p->AngleY) * p->RadiusY;
        Advance(p->AngleY, p->SpeedY);
        float size = HandAlpha * 1.9607843f;
        float half = size * 0.32f / 2.0f;
        ScaleSprite(GlowSpriteB, size, size);
        DisplayTransparentSprite(GlowSpriteB, RoundEven(p->CentreX + ox - half), RoundEven(p->CentreY + oy - half),
                                 100);
    }
}
