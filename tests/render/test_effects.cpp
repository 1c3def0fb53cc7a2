#include <cstring>
#include <iterator>
#include <string>

#include "engine/core/registry.h"
#include "engine/render/effect.h"
#include "engine/render/render_target.h"
#include "platform/gl/gl_objects.h"
#include "tests/render/render_support.h"
#include "tests/support/display_fixture.h"

namespace {

// Passes texture0 through, multiplied by `gain` and inverted when `invert` is 1.
const char* const Filter = R"(// test filter
@common
uniform sampler2D texture0;
uniform float gain;
uniform float invert;
@technique PostProcess
@pass
@state ZENABLE 0
@state CULLMODE 3
@vertex
in vec3 inPosition;
in vec2 inTexCoord;
out vec2 uv;
void main() { gl_Position = vec4(inPosition, 1.0); uv = inTexCoord; }
@fragment
in vec2 uv;
out vec4 outColor;
void main() {
    vec3 c = texture(texture0, uv).rgb;
    outColor = vec4(mix(c, 1.0 - c, invert) * gain, 1.0);
}
@technique Black
@pass
@vertex
in vec3 inPosition;
void main() { gl_Position = vec4(inPosition, 1.0); }
@fragment
out vec4 outColor;
void main() { outColor = vec4(0.0, 0.0, 0.0, 1.0); }
)";

class EffectTest : public DisplayTest {
protected:
    void SetUp() override
    {
        DisplayTest::SetUp();
        screen = CreateScreenTexture();
        ASSERT_NE(screen, 0u);
    }
    // Back buffer: red over the top half, blue under it.
    static void PaintScreen()
    {
        Device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF0000FF, 1.0f, 0);
        D3DRECT top{0, 0, 1280, 360};
        Device->Clear(1, &top, D3DCLEAR_TARGET, 0xFFFF0000, 1.0f, 0);
    }
    static Handle MakeFilter(float gain, float invert)
    {
        Handle fx = CreateEffect(Filter);
        SetEffectFloat(fx, "gain", gain);
        SetEffectFloat(fx, "invert", invert);
        return fx;
    }
    Handle screen = 0;
};

} // namespace

TEST_F(EffectTest, TwoEffectsChainOnTheScreenTexture)
{
    PaintScreen();
    Handle invert = MakeFilter(1.0f, 1.0f), half = MakeFilter(0.5f, 0.0f);
    ASSERT_NE(invert, 0u);
    ASSERT_NE(half, 0u);
    ASSERT_EQ(CopyScreenToTexture(screen), 1);
    EXPECT_EQ(SetEffectTechnique(invert, "PostProcess"), 1);
    EXPECT_EQ(SetEffectTexture(invert, "texture0", screen), 1);
    EXPECT_EQ(RenderEffectToTexture(screen, invert), 1);
    EXPECT_EQ(TextureWidth(screen), 1280);
    EXPECT_EQ(FindTexture(screen)->format, int32_t(D3DFMT_X8R8G8B8));
    EXPECT_EQ(SetEffectTexture(half, "texture0", screen), 1);
    EXPECT_EQ(RenderEffectToTexture(screen, half), 1);
    ASSERT_EQ(CopyTextureToScreen(screen), 1);
    // Red inverted is cyan, halved; the top stays on top.
    EXPECT_TRUE(ColourNear(BackBufferPixel(640, 10), 0xFF008080u)) << std::hex << BackBufferPixel(640, 10);
    EXPECT_TRUE(ColourNear(BackBufferPixel(0, 359), 0xFF008080u));
    EXPECT_TRUE(ColourNear(BackBufferPixel(1279, 360), 0xFF808000u)) << std::hex << BackBufferPixel(1279, 360);
    EXPECT_TRUE(ColourNear(BackBufferPixel(3, 719), 0xFF808000u));
}

// The show's pattern, frame after frame: copy the screen in, two passes over it. The
// targets are reused between frames, yet every pass reads its own input, an effect
// still bound to an earlier object sees that object's picture, and the number of
// live targets stays put.
TEST_F(EffectTest, PassesRepeatedOverFramesKeepTheirInputsAndReuseTargets)
{
    Handle invert = MakeFilter(1.0f, 1.0f), half = MakeFilter(0.5f, 0.0f), keep = MakeFilter(1.0f, 0.0f);
    Handle other = CreateScreenTexture();
    ASSERT_NE(other, 0u);
    int liveAfterFirst = 0;
    const D3DCOLOR frames[] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00, 0xFFFF0000};
    for (size_t frame = 0; frame < std::size(frames); ++frame) {
        Device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, frames[frame], 1.0f, 0);
        ASSERT_EQ(CopyScreenToTexture(screen), 1);
        SetEffectTexture(invert, "texture0", screen);
        ASSERT_EQ(RenderEffectToTexture(screen, invert), 1);
        SetEffectTexture(half, "texture0", screen);
        ASSERT_EQ(RenderEffectToTexture(screen, half), 1);
        uint32_t want = 0xFF000000u | ((~frames[frame] & 0xFEFEFEu) >> 1); // inverted, halved
        EXPECT_TRUE(ColourNear(TexturePixel(screen, 600, 300), want))
            << "frame " << frame << ": " << std::hex << TexturePixel(screen, 600, 300);
        // `invert` was left bound to this frame's copy of the screen.
        ASSERT_EQ(RenderEffectToTexture(other, invert), 1);
        EXPECT_TRUE(ColourNear(TexturePixel(other, 10, 700), 0xFF000000u | (~frames[frame] & 0xFFFFFFu)))
            << "frame " << frame << ": " << std::hex << TexturePixel(other, 10, 700);
        SetEffectTexture(keep, "texture0", other);
        if (frame == 0) liveAfterFirst = CountDefaultPoolResourcesForTest(Device);
    }
    EXPECT_EQ(CountDefaultPoolResourcesForTest(Device), liveAfterFirst);
}

TEST_F(EffectTest, RenderEffectToTextureRestoresTransformsViewportAndTarget)
{
    Handle fx = MakeFilter(1.0f, 0.0f);
    SetEffectTexture(fx, "texture0", screen);
    D3DMATRIX p = IdentityMatrix(), w = IdentityMatrix(), v = IdentityMatrix();
    p._11 = 3.0f;
    w._41 = 5.0f;
    v._22 = 7.0f;
    Device->SetTransform(D3DTS_PROJECTION, &p);
    Device->SetTransform(D3DTS_WORLD, &w);
    Device->SetTransform(D3DTS_VIEW, &v);
    D3DVIEWPORT9 vp{10, 20, 640, 360, 0.0f, 1.0f};
    Device->SetViewport(&vp);
    uint32_t zenable = 0, cull = 0;
    Device->GetRenderState(D3DRS_ZENABLE, &zenable);
    Device->GetRenderState(D3DRS_CULLMODE, &cull);
    ASSERT_EQ(RenderEffectToTexture(screen, fx), 1);
    D3DMATRIX got{};
    Device->GetTransform(D3DTS_PROJECTION, &got);
    EXPECT_EQ(got._11, 3.0f);
    Device->GetTransform(D3DTS_WORLD, &got);
    EXPECT_EQ(got._41, 5.0f);
    Device->GetTransform(D3DTS_VIEW, &got);
    EXPECT_EQ(got._22, 7.0f);
    D3DVIEWPORT9 now{};
    Device->GetViewport(&now);
    EXPECT_EQ(now.X * 1000 + now.Y, 10020u);
    EXPECT_EQ(now.Width * 1000 + now.Height, 640360u);
    EXPECT_TRUE(DrawingToTheBackBuffer());
    uint32_t value = 0;
    Device->GetRenderState(D3DRS_ZENABLE, &value);
    EXPECT_EQ(value, zenable); // the pass's states are undone by End
    Device->GetRenderState(D3DRS_CULLMODE, &value);
    EXPECT_EQ(value, cull);
    EXPECT_EQ(CountDefaultPoolResourcesForTest(Device), 2); // the screen texture and the effect's old one, no quad

    // The pass's program is unbound: a plain draw is the fixed function's again (the
    // filter's program, sampling no texture, would draw black).
    D3DMATRIX identity = IdentityMatrix();
    for (D3DTRANSFORMSTATETYPE t : {D3DTS_PROJECTION, D3DTS_VIEW, D3DTS_WORLD}) Device->SetTransform(t, &identity);
    Device->SetRenderState(D3DRS_LIGHTING, 0);
    Device->SetRenderState(D3DRS_ZENABLE, 0);
    Device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    Device->SetTexture(0, nullptr);
    Device->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
    struct V {
        float x, y, z;
        uint32_t colour;
    } quad[4] = {{-1, 1, 0, 0xFF00FF00}, {1, 1, 0, 0xFF00FF00}, {-1, -1, 0, 0xFF00FF00}, {1, -1, 0, 0xFF00FF00}};
    ASSERT_EQ(Device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(V)), D3D_OK);
    EXPECT_EQ(BackBufferPixel(300, 200), 0xFF00FF00u);
}

TEST_F(EffectTest, EffectZeroStillRecreatesTheTexture)
{
    Device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00, 1.0f, 0);
    CopyScreenToTexture(screen);
    ASSERT_EQ(TexturePixel(screen, 9, 9), 0xFF00FF00u);
    EXPECT_EQ(RenderEffectToTexture(screen, 0), 1);
    EXPECT_NE(TexturePixel(screen, 9, 9), 0xFF00FF00u); // a new, undrawn target
    EXPECT_EQ(TextureWidth(screen), 1280);
    EXPECT_EQ(FindTexture(screen)->renderTarget, 1);
    EXPECT_EQ(RenderEffectToTexture(0, 0), 0);
    EXPECT_TRUE(DrawingToTheBackBuffer());
}

TEST_F(EffectTest, TechniquesAndParametersByName)
{
    Handle fx = MakeFilter(1.0f, 0.0f);
    EXPECT_EQ(SetEffectTechnique(fx, "NoSuchTechnique"), 0);
    EXPECT_EQ(SetEffectTechnique(0, "PostProcess"), 0);
    EXPECT_EQ(SetEffectFloat(0, "gain", 1.0f), 0);
    EXPECT_EQ(SetEffectFloat(fx, "nosuch", 1.0f), 1); // the effect's own answer is not passed on
    ASSERT_EQ(SetEffectTexture(fx, "texture0", screen), 1);
    Direct3DTexture9* bound = FindTexture(screen)->texture;
    EXPECT_EQ(SetEffectTexture(fx, "texture0", 4242), 0);
    EXPECT_EQ(SetEffectTexture(0, "texture0", screen), 0);
    Direct3DTexture9* now = nullptr;
    FindEffect(fx)->effect->GetTexture("texture0", &now);
    EXPECT_EQ(now, bound);
    if (now) now->Release();
    // The second technique draws black.
    PaintScreen();
    CopyScreenToTexture(screen);
    EXPECT_EQ(SetEffectTechnique(fx, "Black"), 1);
    RenderEffectToTexture(screen, fx);
    EXPECT_EQ(TexturePixel(screen, 100, 100), 0xFF000000u);
    EXPECT_EQ(FreeEffect(fx), 1);
    EXPECT_EQ(FreeEffect(fx), 0);
}

TEST_F(EffectTest, CompileErrorsShowOneBoxAndLeaveNoRecord)
{
    int32_t records = ListCount(EffectList);
    int boxes = MessageBoxCount();
    EXPECT_EQ(CreateEffect(""), 0u);
    EXPECT_EQ(MessageBoxCount(), boxes);

    std::string broken = Filter;
    broken.replace(broken.find("outColor = vec4(mix"), 8, "outColour");
    EXPECT_EQ(CreateEffect(broken.c_str()), 0u);
    EXPECT_EQ(MessageBoxCount(), boxes + 1);
    EXPECT_STREQ(LastMessageBoxCaption(), "Error CreateEffect!");
    std::string log = LastMessageBoxText();
    EXPECT_NE(log.find("technique PostProcess, pass P0"), std::string::npos) << log;
    EXPECT_NE(log.find("outColour"), std::string::npos) << log;
    EXPECT_NE(log.find("0:20"), std::string::npos) << log; // the line of the effect source

    EXPECT_EQ(CreateEffect("@technique T\n"), 0u);
    EXPECT_EQ(MessageBoxCount(), boxes + 2);
    EXPECT_EQ(std::string(LastMessageBoxText()).rfind("effect(1):", 0), 0u);
    EXPECT_EQ(ListCount(EffectList), records);
}

TEST_F(EffectTest, RenderToTextureDrawsQueuedSpritesOverThePicture)
{
    PaintScreen();
    CopyScreenToTexture(screen);
    EXPECT_EQ(RenderToTexture(screen), 1); // nothing queued: unchanged
    EXPECT_EQ(TexturePixel(screen, 5, 5), 0xFFFF0000u);
    EXPECT_EQ(TexturePixel(screen, 5, 700), 0xFF0000FFu);

    std::vector<uint8_t> png = MakePng(8, 8, [](int, int) { return 0xFF00FF00u; });
    Handle s = CreateSpriteFromMemory(png.data(), int32_t(png.size()));
    DisplaySprite(s, 20, 30);
    EXPECT_EQ(RenderToTexture(screen), 1);
    EXPECT_EQ(ListCount(SpriteQueue), 0);
    EXPECT_EQ(TexturePixel(screen, 20, 30), 0xFF00FF00u);
    EXPECT_EQ(TexturePixel(screen, 28, 30), 0xFFFF0000u);
    EXPECT_TRUE(DrawingToTheBackBuffer());
    DisplaySprite(s, 0, 0);
    EXPECT_EQ(RenderToTextureEx(screen, 0xFF101010, 1), 1);
    EXPECT_EQ(TexturePixel(screen, 100, 100), 0xFF101010u);
    EXPECT_EQ(TexturePixel(screen, 7, 7), 0xFF00FF00u);
    EXPECT_EQ(RenderToTexture(77), 0);
}

TEST_F(EffectTest, RenderToAManagedTextureGoesThroughATemporaryTarget)
{
    std::vector<uint8_t> picture = MakePng(64, 32, [](int x, int) { return x < 32 ? 0xFFFF0000u : 0xFF0000FFu; });
    Handle t = LoadTextureFromMemory(picture.data(), int32_t(picture.size()), 1);
    std::vector<uint8_t> dot = MakePng(4, 4, [](int, int) { return 0xFF00FF00u; });
    Handle s = CreateSpriteFromMemory(dot.data(), int32_t(dot.size()));
    DisplaySprite(s, 30, 10);
    EXPECT_EQ(RenderToTexture(t), 1);
    EXPECT_EQ(TexturePixel(t, 0, 0), 0xFFFF0000u);
    EXPECT_EQ(TexturePixel(t, 63, 31), 0xFF0000FFu);
    EXPECT_EQ(TexturePixel(t, 31, 11), 0xFF00FF00u);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(FindTexture(t)->texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    EXPECT_EQ(static_cast<uint8_t*>(locked.pBits)[11 * locked.Pitch + 31 * 4 + 1], 0xFF); // a lock sees it too
    FindTexture(t)->texture->UnlockRect(0);
    DisplaySprite(s, 0, 0);
    EXPECT_EQ(RenderToTextureEx(t, 0xFF202020, 1), 1);
    EXPECT_EQ(TexturePixel(t, 40, 20), 0xFF202020u);
    EXPECT_EQ(TexturePixel(t, 1, 1), 0xFF00FF00u);
    EXPECT_TRUE(DrawingToTheBackBuffer());
}

// The copy back into a managed texture asks the GL whether it went through: a
// texture whose GL object is not there any more makes the call return 0, and the
// next copy into a sound one succeeds again (no error is left over for it).
TEST_F(EffectTest, RenderToAManagedTextureSaysWhenTheCopyFails)
{
    std::vector<uint8_t> picture = MakePng(16, 16, [](int, int) { return 0xFFFF0000u; });
    Handle t = LoadTextureFromMemory(picture.data(), int32_t(picture.size()), 1);
    ASSERT_NE(t, 0);
    Direct3DTexture9* texture = FindTexture(t)->texture;
    uint32_t name = GL(texture).texture;
    GL(texture).texture = 0x7FFFFFF0; // a name the GL never gave out: every call on it fails
    EXPECT_EQ(RenderToTextureEx(t, 0xFF202020, 1), 0);
    GL(texture).texture = name;
    EXPECT_EQ(RenderToTextureEx(t, 0xFF202020, 1), 1);
    EXPECT_EQ(TexturePixel(t, 8, 8), 0xFF202020u);
    EXPECT_TRUE(DrawingToTheBackBuffer());
}

TEST_F(EffectTest, ScreenCopiesRefuseOnlyAWidthMismatchOfEqualHeight)
{
    PaintScreen();
    Handle sameHeight = CreateRenderTexture(640, 720, 1, 0);
    Handle half = CreateRenderTexture(640, 360, 1, 0);
    EXPECT_EQ(CopyScreenToTexture(sameHeight), 0);
    EXPECT_EQ(CopyScreenToTexture(half), 1);
    EXPECT_EQ(TexturePixel(half, 320, 90), 0xFFFF0000u);
    EXPECT_EQ(TexturePixel(half, 320, 270), 0xFF0000FFu);
    EXPECT_EQ(CopyScreenToTexture(999), 0);
    EXPECT_EQ(CopyTextureToScreen(999), 0);
    Device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    EXPECT_EQ(CopyTextureToScreen(half), 1); // scaled back up
    EXPECT_EQ(BackBufferPixel(100, 100), 0xFFFF0000u);
    EXPECT_EQ(BackBufferPixel(1200, 700), 0xFF0000FFu);
}

TEST_F(EffectTest, EffectsSurviveADeviceReset)
{
    Handle fx = MakeFilter(1.0f, 1.0f);
    SetEffectTexture(fx, "texture0", screen);
    RenderEffectToTexture(screen, fx);
    Device->FailNextPresents(1);
    FlipFrame();
    ASSERT_EQ(DeviceStatus, 0);
    PaintScreen();
    CopyScreenToTexture(screen);
    SetEffectTexture(fx, "texture0", screen);
    EXPECT_EQ(RenderEffectToTexture(screen, fx), 1);
    EXPECT_TRUE(ColourNear(TexturePixel(screen, 10, 10), 0xFF00FFFFu)) << std::hex << TexturePixel(screen, 10, 10);
}

// A pass that reads texture0 at a chosen level sees the top level's picture box-filtered
// down: over a target of 8-pixel stripes, level 4 (16x16 texels) is the stripes' mean and
// level 2 still shows them, and a change of the picture shows in the levels next time.
TEST_F(EffectTest, ALevelReadSeesTheTopLevelFilteredDown)
{
    Handle fx = CreateEffect(OnePassEffect("", "outColor = vec4(textureLod(texture0, uv, level).rgb, 1.0);").c_str());
    ASSERT_NE(fx, 0u);
    for (uint32_t colour : {0xFFFF0000u, 0xFF00FF00u}) {
        Device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        for (int x = 0; x < 1280; x += 16) {
            D3DRECT stripe{x, 0, x + 8, 720};
            Device->Clear(1, &stripe, D3DCLEAR_TARGET, colour, 1.0f, 0);
        }
        ASSERT_EQ(CopyScreenToTexture(screen), 1);
        struct Case {
            float level;
            int x;
            uint32_t expected;
        };
        uint32_t half = colour == 0xFFFF0000u ? 0xFF800000u : 0xFF008000u;
        for (Case c : {Case{0.0f, 3, colour}, Case{0.0f, 11, 0xFF000000u}, Case{2.0f, 2, colour},
                       Case{2.0f, 10, 0xFF000000u}, Case{4.0f, 4, half}, Case{4.0f, 100, half}}) {
            SetEffectTexture(fx, "texture0", screen);
            SetEffectFloat(fx, "level", c.level);
            ASSERT_EQ(RenderEffectToTexture(screen, fx), 1);
            EXPECT_TRUE(ColourNear(TexturePixel(screen, c.x, 300), c.expected, 3))
                << "level " << c.level << " x " << c.x << ": " << std::hex << TexturePixel(screen, c.x, 300);
            CopyScreenToTexture(screen);
        }
    }
    // A level sampler of something that is no texture is refused.
    EXPECT_EQ(CreateEffect(OnePassEffect("", "outColor = vec4(texture(level_level4, uv).rgb * level, 1.0);")
                               .replace(0, 8, "@common\nuniform sampler2D level_level4;\n")
                               .c_str()),
              0u);
    EXPECT_NE(std::string(LastMessageBoxText()).find("level_level4 reads level 4 of level"), std::string::npos)
        << LastMessageBoxText();
    // Levels named by number are made the quick way when the two largest go unread
    // (a 4:1 first step): the stripes still show at level 2 and average out at level 4.
    struct Literal {
        const char* read;
        int x;
        bool striped;
    };
    for (Literal c : {Literal{"textureLod(texture0, uv, 4.0)", 4, false},
                      Literal{"textureLod(texture0, uv + vec2(min(0.0, 1.0), 0.0), 4)", 100, false},
                      Literal{"textureLod(texture0, uv, 2.0)", 2, true}, Literal{"textureLod(texture0, uv, 2.0)", 10, true},
                      // A NAME_levelN sampler: the level as a picture of its own.
                      Literal{"texture(texture0_level4, uv)", 4, false}, Literal{"texture(texture0_level2, uv)", 2, true},
                      Literal{"texture(texture0_level2, uv)", 10, true}}) {
        Handle quick = CreateEffect(OnePassEffect("", std::string("outColor = vec4(") + c.read + ".rgb, 1.0);").c_str());
        ASSERT_NE(quick, 0u) << c.read;
        Device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        for (int x = 0; x < 1280; x += 16) {
            D3DRECT stripe{x, 0, x + 8, 720};
            Device->Clear(1, &stripe, D3DCLEAR_TARGET, 0xFF0000FF, 1.0f, 0);
        }
        ASSERT_EQ(CopyScreenToTexture(screen), 1);
        SetEffectTexture(quick, "texture0", screen);
        ASSERT_EQ(RenderEffectToTexture(screen, quick), 1);
        uint32_t expected = !c.striped ? 0xFF000080u : (c.x % 16 < 8 ? 0xFF0000FFu : 0xFF000000u);
        EXPECT_TRUE(ColourNear(TexturePixel(screen, c.x, 300), expected, 3))
            << c.read << " x " << c.x << ": " << std::hex << TexturePixel(screen, c.x, 300);
        FreeEffect(quick);
    }
}

// A sampler named by @point reads the nearest texel; the others filter linearly.
// Over a picture of one-texel columns, black and white, read between texels: the
// filtered read shows greys, the point read only black and white.
TEST_F(EffectTest, APointSamplerReadsTheNearestTexel)
{
    Direct3DTexture9* t = MakeTexture(64, 64, D3DFMT_X8R8G8B8, [](uint32_t x, uint32_t) { return x % 2 ? ~0u : 0u; });
    ASSERT_NE(t, nullptr);
    for (bool point : {false, true}) {
        std::string source = OnePassEffect("@state ZENABLE 0\n", "outColor = vec4(texture(texture0, uv).rgb, 1.0);");
        if (point) source.insert(source.find("@technique"), "@point texture0\n");
        Handle fx = CreateEffect(source.c_str());
        ASSERT_NE(fx, 0u);
        FindEffect(fx)->effect->SetTexture("texture0", t);
        ASSERT_EQ(RenderEffectToTexture(screen, fx), 1);
        int greys = 0, blacks = 0, whites = 0;
        for (int x = 0; x < 1280; x += 3) {
            uint32_t c = TexturePixel(screen, x, 360) & 0xFFu;
            greys += c > 8 && c < 247;
            blacks += c == 0;
            whites += c == 0xFF;
        }
        if (point) {
            EXPECT_EQ(greys, 0);
            EXPECT_GT(blacks, 100);
            EXPECT_GT(whites, 100);
        } else {
            EXPECT_GT(greys, 200);
        }
        FreeEffect(fx);
    }
    t->Release();
}

// The colour clear before an effect is left out only when the effect's first pass
// covers every pixel opaquely; a pass that discards still finds the target cleared,
// even when the target is a reused one that held a picture.
TEST_F(EffectTest, TheColourClearGoesOnlyForPassesThatCoverTheTarget)
{
    const char* const Copy = "outColor = vec4(texture(texture0, uv).rgb, 1.0);";
    const char* const LeftHalf = "if (uv.x > 0.5) discard; outColor = vec4(texture(texture0, uv).rgb, 1.0);";
    const std::string NoDepth = "@state ZENABLE 0\n";
    struct Case {
        const char* name;
        std::string source;
        uint32_t deviceBlend;
        uint32_t viewportWidth; // 0: the whole back buffer
        bool covers;
    } cases[] = {
        {"plain copy", OnePassEffect(NoDepth, Copy), 0, 0, true},
        {"discards", OnePassEffect(NoDepth, LeftHalf), 0, 0, false},
        {"blends by its own state", OnePassEffect(NoDepth + "@state ALPHABLENDENABLE 1\n", Copy), 0, 0, false},
        {"blends by the device's state", OnePassEffect(NoDepth, Copy), 1, 0, false},
        {"turns the device's blending off", OnePassEffect(NoDepth + "@state ALPHABLENDENABLE 0\n", Copy), 1, 0, true},
        {"writes three channels", OnePassEffect(NoDepth + "@state COLORWRITEENABLE 7\n", Copy), 0, 0, false},
        {"tests depth (the device's state)", OnePassEffect("", Copy), 0, 0, false},
        {"tests depth, always passing", OnePassEffect("@state ZFUNC 8\n", Copy), 0, 0, true},
        {"culls clockwise faces", OnePassEffect(NoDepth + "@state CULLMODE 2\n", Copy), 0, 0, false},
        {"culls counter-clockwise faces", OnePassEffect(NoDepth + "@state CULLMODE 3\n", Copy), 0, 0, true},
        {"draws into a smaller viewport", OnePassEffect(NoDepth, Copy), 0, 640, false},
    };
    for (const Case& c : cases) {
        Handle fx = CreateEffect(c.source.c_str());
        ASSERT_NE(fx, 0u) << c.name;
        Device->SetRenderState(D3DRS_ALPHABLENDENABLE, c.deviceBlend);
        D3DVIEWPORT9 whole{0, 0, 1280, 720, 0.0f, 1.0f}, part = whole;
        if (c.viewportWidth) part.Width = c.viewportWidth;
        Device->SetViewport(&part);
        EXPECT_EQ(FindEffect(fx)->effect->CoversTarget(), c.covers) << c.name;
        Device->SetViewport(&whole);
        Device->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
        FreeEffect(fx);
    }
    // Frames of white, then one with a pass that keeps only the left half: the right
    // half is the clear colour, not what the reused target held before.
    Handle copy = CreateEffect(OnePassEffect(NoDepth, Copy).c_str());
    Handle left = CreateEffect(OnePassEffect(NoDepth, LeftHalf).c_str());
    Device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFFFFFF, 1.0f, 0);
    for (int i = 0; i < 4; ++i) {
        CopyScreenToTexture(screen);
        SetEffectTexture(copy, "texture0", screen);
        RenderEffectToTexture(screen, copy);
    }
    EXPECT_EQ(TexturePixel(screen, 1000, 300), 0xFFFFFFFFu);
    CopyScreenToTexture(screen);
    SetEffectTexture(left, "texture0", screen);
    RenderEffectToTexture(screen, left);
    EXPECT_EQ(TexturePixel(screen, 100, 300), 0xFFFFFFFFu);
    EXPECT_EQ(TexturePixel(screen, 1000, 300), 0xFF000000u);
}

// A NAME_levelN picture follows its source's format: made from a picture without alpha
// (alpha reads 1) and then from one of the same size with alpha, it reads that alpha.
TEST_F(EffectTest, ALevelPictureReadsTheAlphaOfASourceThatHasOne)
{
    Handle fx = CreateEffect(OnePassEffect("@state ZENABLE 0\n", "outColor = vec4(vec3(texture(texture0_level2, uv).a), 1.0);").c_str());
    ASSERT_NE(fx, 0u);
    D3DXEffect* effect = FindEffect(fx)->effect;
    for (auto [format, want] : {std::pair{D3DFMT_X8R8G8B8, 0xFFFFFFFFu}, {D3DFMT_A8R8G8B8, 0xFF808080u}}) {
        Direct3DTexture9* t = MakeTexture(64, 64, format, [](uint32_t, uint32_t) { return 0x80C08040u; });
        ASSERT_NE(t, nullptr);
        effect->SetTexture("texture0", t);
        t->Release();
        ASSERT_EQ(RenderEffectToTexture(screen, fx), 1);
        EXPECT_TRUE(ColourNear(TexturePixel(screen, 640, 360), want)) << std::hex << TexturePixel(screen, 640, 360);
    }
}
