// The intro's global state: tables, lists, handles and the frame state of every scene.
#pragma once
#include <cstdint>
#include <string>

#include "engine/core/object_list.h"

// --- tables and lists (first set-up phase) ---
constexpr int32_t LastLine = 132;
extern float HeightTable[361];   // abs(50 sin(i pi / 360))
extern int32_t BobTable[361];    // round(10 sin(i pi / 180))
extern Handle BoxTable[1001];    // gift boxes of the lattice walk; 0 = no box
extern std::string TextLines[LastLine + 1];
extern Handle EffectTable[11];   // [1] first post pass, [2] second
extern ObjectList GlowList;
extern ObjectList LetterList;
extern ObjectList TimelineList;
extern std::string EffectSource1, EffectSource2; // unscrambled, until the effects are made

// --- handles (second set-up phase) ---
extern Handle Camera;
extern Handle RedLight, GreenLight, BlueLight;
extern Handle ScreenTexture, BackgroundTexture;
extern Handle BandSprite, LogoSprite, FontSprite, GlowSpriteA, SkylineSprite, GlowSpriteB;
extern Handle RightHandSprite, LeftHandSprite, EyesSprite;

// --- frame state, time base and timeline ---
extern uint32_t StartTime, Now;
extern int32_t MusicPos, Fps, LastFps;
extern float Speed, BGVal, BGValRate, Intense, HandAlpha, HandFadeRate, Flash;
extern int32_t TextPhase, LogoState;

struct TimelineEvent {
    int32_t Time;
    int32_t NewBGVal;
    int32_t NewHandAlpha;
    float NewBGValRate;
    float NewHandFadeRate;
    int32_t NewTextPhase;
    int32_t NewLogoState;
};

// --- gift boxes, lights and camera ---
extern float LightLevel, LightAngle, CameraAngle1, CameraAngle2, CameraAngle3;
extern int32_t LightsDone, WindowStart;

// --- picture layer ---
struct GlowParticle {
    float CentreX, CentreY, AngleX, AngleY, SpeedX, SpeedY, RadiusX, RadiusY;
};
extern float HandAngle1, HandAngle2, HandAngle3, LogoX, LogoAlpha;
extern int32_t LowPerformance, FastSeconds, SlowSeconds;
extern uint32_t FastStamp, SlowStamp;

// --- greetings ---
struct Letter {
    std::string Glyph;
    float X, Y, SwaySpeed, SwayAngle, FallSpeed, SwayCentre;
    int32_t BobIndex;
    int32_t StartX, StartY, Control1X, Control1Y, Control2X, Control2Y, TargetX, TargetY;
    float T;
    int32_t State; // 1 flying in, 0 placed, 2 falling
};
extern int32_t LineIndex, LineLength, CharPos, LastCharPos, LineX, LineY;
extern int32_t CurveX1, CurveY1, CurveX2, CurveY2, LineInPage;
extern uint32_t LastSpawnTime, PageEndTime;
extern int32_t ReleasedCount;
extern int32_t PageLetterCount; // letters the current page spawned

// --- helpers shared by the scenes ---
constexpr float Pi = 3.1415927f;
// Nearest integer, halves to even.
int32_t RoundEven(double v);
// Sine and cosine of an angle in degrees (pi taken in single precision).
double SinDeg(double degrees);
double CosDeg(double degrees);
