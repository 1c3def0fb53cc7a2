// The intro's global state: tables, lists, handles and the frame state of every scene.
#pragma once
#include <cstdint>
#include <string>

#include "engine/core/angles.h"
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

// --- frame state of each scene ---
// Each scene's state is one record; its default members are the initial values,
// so a reset is one assignment.

// Greetings text: not started, typing a page, page complete (its letters are released).
enum TextPhaseValue : int32_t { TextNotStarted = 0, TextTyping = 500, TextPageComplete = 2000 };
enum LogoStateValue : int32_t { LogoHidden = 0, LogoShown = 1 };

// Time base, timeline and the values the effects and sprites read.
struct FrameState {
    uint32_t StartTime = 0;
    uint32_t Now = 0;
    int32_t MusicPos = 0;
    int32_t Fps = 0;
    int32_t LastFps = 50;
    float Speed = 0.0f;
    float BGVal = 200.0f;
    float BGValRate = 0.0f;
    float Intense = 50.0f;
    float HandAlpha = 0.0f;
    float HandFadeRate = 0.0f;
    float Flash = 0.0f;
    TextPhaseValue TextPhase = TextNotStarted;
    LogoStateValue LogoState = LogoHidden;
};
extern FrameState Frame;

struct TimelineEvent {
    int32_t Time;
    int32_t NewBGVal;
    int32_t NewHandAlpha;
    float NewBGValRate;
    float NewHandFadeRate;
    int32_t NewTextPhase;
    int32_t NewLogoState;
};

// Gift boxes, lights and camera.
struct GiftBoxState {
    float LightLevel = 0.0f;
    int32_t LightsDone = 0;
    float LightAngle = 0.0f;
    float CameraAngle1 = 180.0f;
    float CameraAngle2 = 276.0f;
    float CameraAngle3 = 90.0f;
    int32_t WindowStart = 0;
};
extern GiftBoxState GiftBoxes;

// Picture layer.
struct GlowParticle {
    float CentreX, CentreY, AngleX, AngleY, SpeedX, SpeedY, RadiusX, RadiusY;
};
struct PictureState {
    float HandAngle1 = 0.0f, HandAngle2 = 0.0f, HandAngle3 = 0.0f;
    float LogoX = 1400.0f;
    float LogoAlpha = 0.0f;
    int32_t LowPerformance = 0;
    int32_t FastSeconds = 0, SlowSeconds = 0;
    uint32_t FastStamp = 0, SlowStamp = 0;
};
extern PictureState Pictures;

// Greetings.
enum LetterState : int32_t { LetterPlaced = 0, LetterFlying = 1, LetterFalling = 2 };
struct Letter {
    std::string Glyph;
    float X, Y, SwaySpeed, SwayAngle, FallSpeed, SwayCentre;
    int32_t BobIndex;
    int32_t StartX, StartY, Control1X, Control1Y, Control2X, Control2Y, TargetX, TargetY;
    float T;
    LetterState State;
};
// The typewriter state; LineLength and the curve points are set for line 0 by ResetTypewriter.
struct GreetingsState {
    int32_t LineIndex = 0;
    int32_t LineLength = 0;
    int32_t CharPos = 1;
    int32_t LastCharPos = -1;
    int32_t LineX = 50;
    int32_t LineY = 80;
    int32_t CurveX1 = 0, CurveY1 = 0, CurveX2 = 0, CurveY2 = 0;
    int32_t LineInPage = 0;
    uint32_t LastSpawnTime = 0;
    uint32_t PageEndTime = 0;
    int32_t ReleasedCount = 0;
    int32_t PageLetterCount = 0; // letters the current page spawned
};
extern GreetingsState Greetings;

// --- helpers shared by the scenes ---
// Nearest integer, halves to even.
int32_t RoundEven(double v);
// Sine and cosine of an angle in degrees (pi taken in single precision).
double SinDeg(double degrees);
double CosDeg(double degrees);
