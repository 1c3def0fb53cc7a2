// Scene set-up: the two start-up phases, the timeline, the effect sources, and
// what is released at the end.
#include <cmath>

#include "assets/assets.h"
#include "assets/greetings.h"
#include "engine/core/frame.h"
#include "engine/core/random.h"
#include "engine/music/tune_player.h"
#include "engine/render/effect.h"
#include "engine/render/render_target.h"
#include "engine/render/sprite.h"
#include "engine/render/texture.h"
#include "intro/gift_boxes.h"
#include "intro/greetings.h"
#include "intro/intro.h"
#include "intro/pictures.h"
#include "intro/scramble.h"
#include "intro/setup.h"
#include "intro/frame_steps.h"
#include "intro/state.h"
#include "platform/clock.h"
#include "platform/offscreen_image.h"

// HeightTable covers half a sine cycle, peaking at 50 when i is 180. BobTable covers a full cycle
// of ±10, so i = 90 gives 10 and i = 270 gives -10.
float HeightTable[361];
int32_t BobTable[361];
Handle BoxTable[1001];
std::string TextLines[LastLine + 1];
// Only slots 1 and 2 are filled here.
Handle EffectTable[11];
ObjectList GlowList;
ObjectList LetterList;
ObjectList TimelineList;
std::string EffectSource1, EffectSource2;

Handle Camera;
Handle RedLight, GreenLight, BlueLight;
Handle ScreenTexture, BackgroundTexture;
Handle BandSprite, LogoSprite, FontSprite, GlowSpriteA, SkylineSprite, GlowSpriteB;
Handle RightHandSprite, LeftHandSprite, EyesSprite;

// The stored bytes of an effect source as a string of at most `limit` characters,
// ending early at a zero byte.
static std::string StoredString(const uint8_t* start, size_t length, size_t limit)
{
    size_t n = 0;
    while (n < length && n < limit && start[n] != 0) ++n;
    return std::string(reinterpret_cast<const char*>(start), n);
}

void FillTimeline()
{
    static const TimelineEvent Events[9] = {
        {7000, 1, 0, 0.1f, 0.0f, 0, 0},      {14000, 1, 0, 0.1f, 0.0f, 0, 0},
        {20700, 1, 0, 0.1f, 0.0f, 0, 0},     {27600, 1, 0, 0.1f, 0.0f, 0, 0},
        {34400, 1, 255, 0.1f, 1.0f, 0, 0},   {41200, 1, 255, 0.1f, 1.0f, 0, 0},
        {46500, 1, 255, 0.1f, 15.0f, 0, 0},  {47000, 1, 255, 0.1f, 15.0f, 0, 0},
        {47500, 1, 255, 0.0f, 0.0f, TextTyping, LogoShown},
    };
    // Each event is copied into a new list node, keeping them in rising time order. The 47500 ms
    // event is the only one that starts the typing and shows the logo.
    for (const TimelineEvent& e : Events) *ListAdd<TimelineEvent>(TimelineList) = e;
}

void BuildTables()
{
    for (int i = 0; i <= 360; ++i) {
        HeightTable[i] = float(std::fabs(50.0 * std::sin(double(i) * double(Pi) / 360.0)));
        BobTable[i] = RoundEven(10.0 * std::sin(double(i) * double(Pi) / 180.0));
    }
}

// Runs before the display opens and must come before SetupSecondPhase, which compiles
// EffectSource1 and EffectSource2.
void SetupFirstPhase()
{
    FreeList(GlowList);
    FreeList(LetterList);
    FreeList(TimelineList);
    for (Handle& h : BoxTable) h = 0;
    for (Handle& h : EffectTable) h = 0;
    BuildTables();
    EffectSource1 = UnscrambleSource(StoredString(AssetStart(AssetEffect1), size_t(AssetLength(AssetEffect1)),
                                                 size_t(EffectSourceLimit[1])));
    EffectSource2 = UnscrambleSource(StoredString(AssetStart(AssetEffect2), size_t(AssetLength(AssetEffect2)),
                                                 size_t(EffectSourceLimit[2])));
}

// The face picture on a black picture of the screen's size, at (FaceX, FaceY).
static Handle BuildBackground()
{
    // Image slot 100 is freed before this function returns, because SetupSecondPhase decodes the
    // hand into the same slot.
    DecodeImageFromMemory(100, AssetStart(AssetFace), size_t(AssetLength(AssetFace)));
    int32_t screen = CreateImage(0, ScreenWidth, ScreenHeight, 32, 0);
    DrawImage(100, screen, FaceX, FaceY);
    FreeImage(100);
    // Once the texture exists, both images are freed; only the texture is returned.
    Handle t = CreateTextureFromImage(screen);
    FreeImage(screen);
    return t;
}

// A 32x100 band: colour 1,1,1 with alpha 255 at 0.0 and 0.1, fading to 0 at 1.0.
static Handle BuildBand()
{
    int32_t image = CreateImage(0, 32, 100, 32, 1);
    const GradientStop stops[3] = {{0.0f, 0xFF010101}, {0.1f, 0xFF010101}, {1.0f, 0x00010101}};
    FillImageGradient(image, 0, 0, 32, 100, stops, 3);
    Handle t = CreateTextureFromImageEx(image, 0, 1, 1);
    FreeImage(image);
    Handle s = CreateSprite(t);
    ScaleSprite(s, 4000, 100);
    return s;
}

static Handle SpriteOfAsset(int id) { return CreateSpriteFromMemory(AssetStart(id), int32_t(AssetLength(id))); }

void SetupSecondPhase()
{
    CreateCameraAndLights();
    ScreenTexture = CreateScreenTexture();
    EffectTable[1] = CreateEffect(EffectSource1.c_str());
    EffectTable[2] = CreateEffect(EffectSource2.c_str());
    // Clearing the sources means a second call to SetupSecondPhase without SetupFirstPhase would
    // compile empty text.
    EffectSource1.clear();
    EffectSource2.clear();

    BackgroundTexture = BuildBackground();
    BandSprite = BuildBand();
    LogoSprite = SpriteOfAsset(AssetLogo);
    FontSprite = SpriteOfAsset(AssetFont);
    // The glow asset is loaded twice, so GlowSpriteA and GlowSpriteB keep separate blend modes and
    // scales. The 500 scale matches the largest size StepGlowDots sets.
    GlowSpriteA = SpriteOfAsset(AssetGlow);
    SkylineSprite = SpriteOfAsset(AssetSkyline);
    GlowSpriteB = SpriteOfAsset(AssetGlow);
    SpriteBlendMode(GlowSpriteB, D3DBLEND_DESTALPHA, D3DBLEND_DESTALPHA);
    ScaleSprite(GlowSpriteB, 500, 500);

    DecodeImageFromMemory(100, AssetStart(AssetHand), size_t(AssetLength(AssetHand)));
    // One decoded image feeds both hand textures before slot 100 is freed.
    RightHandSprite = CreateSprite(CreateTextureFromImageEx(100, 0, 1, 1));
    SpriteDepth(RightHandSprite, 100.0f);
    LeftHandSprite = CreateSprite(CreateTextureFromImageEx(100, 1, 1, 1)); // stored upside down...
    SpriteDepth(LeftHandSprite, 100.0f);
    RotateSprite(LeftHandSprite, 180.0f); // ...and turned: the hand mirrored left to right
    FreeImage(100);
    EyesSprite = SpriteOfAsset(AssetEyes);
    SpriteBlendMode(EyesSprite, D3DBLEND_SRCALPHA, D3DBLEND_DESTALPHA);

    FillTimeline();
    BuildGiftBoxField();
    LoadMusic(AssetStart(AssetTune), size_t(AssetLength(AssetTune)));
    PlayMusic(0);
    // The frame state is reset and StartTime stamped right after PlayMusic(0), so the clock starts
    // with the music.
    ResetFrameState();
    Frame.StartTime = ClockMilliseconds();
    AddGlowParticles();
    // Copies all LastLine + 1 greeting lines (0 to 132) before the typewriter is reset.
    for (int i = 0; i <= LastLine; ++i) TextLines[i] = GreetingLines[i];
    ResetTypewriter();
    SpriteBlendMode(GlowSpriteA, D3DBLEND_DESTALPHA, D3DBLEND_DESTALPHA);
    SetFrustumCulling(1);
}

void ReleaseAtEnd()
{
    FreeEffect(EffectTable[1]);
    FreeEffect(EffectTable[2]);
    // Only the two effects are released here, and their slots are zeroed so they are not freed
    // again.
    EffectTable[1] = EffectTable[2] = 0;
}
