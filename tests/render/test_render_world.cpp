#include "engine/core/registry.h"
#include "engine/render/effect.h"
#include "engine/render/render_target.h"
#include "engine/render/render_world.h"
#include "engine/render/sprite.h"
#include "engine/scene/camera.h"
#include "engine/scene/entity.h"
#include "engine/scene/light.h"
#include "engine/scene/primitives.h"
#include "tests/render/render_support.h"
#include "tests/support/display_fixture.h"

namespace {

Handle PlainSprite(uint32_t argb, uint32_t w = 16, uint32_t h = 16)
{
    std::vector<uint8_t> png = MakePng(w, h, [argb](int, int) { return argb; });
    return CreateSpriteFromMemory(png.data(), int32_t(png.size()));
}

// Halves texture0 and turns it upside down in colour (1 - c).
const char* const Invert = R"(@common
uniform sampler2D texture0;
@technique PostProcess
@pass
@state ZENABLE 0
@vertex
in vec3 inPosition;
in vec2 inTexCoord;
out vec2 uv;
void main() { gl_Position = vec4(inPosition, 1.0); uv = inTexCoord; }
@fragment
in vec2 uv;
out vec4 outColor;
void main() { outColor = vec4((1.0 - texture(texture0, uv).rgb) * 0.5, 1.0); }
)";

// One frame of everything a context makes programs and buffers for: a lit mesh, an
// opaque and a blended sprite (two alpha tests), an effect pass over the frame and a
// read-back started and taken. The back buffer afterwards.
std::vector<uint8_t> DrawEverything()
{
    CreateCamera();
    Handle light = CreateLight(1);
    RotateEntity(light, 30, 20, 0);
    Handle cube = CreateCube();
    PositionEntity(cube, 0, 0, 5);
    RotateEntity(cube, 20, 30, 0);
    Handle opaque = PlainSprite(0xFF00FF00), blended = PlainSprite(0x80FF0000, 64, 32);
    DisplaySprite(opaque, 100, 100);
    DisplayTransparentSprite(blended, 90, 110, 255);
    RenderWorld();
    Handle screen = CreateScreenTexture(), fx = CreateEffect(Invert);
    CopyScreenToTexture(screen);
    SetEffectTexture(fx, "texture0", screen);
    RenderEffectToTexture(screen, fx);
    CopyTextureToScreen(screen);
    Direct3DSurface9* bb = nullptr;
    if (Failed(Device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb))) return {};
    std::vector<uint8_t> pixels;
    TakeSurfaceRead(StartSurfaceRead(bb), &pixels);
    bb->Release();
    return pixels;
}

} // namespace

using RenderWorldTest = DisplayTest;

// A display closed and opened again has a new GL context, maybe at the old one's
// address: nothing the old context made may be used in the new one.
TEST_F(RenderWorldTest, AReopenedDisplayDrawsAsTheFirstOne)
{
    std::vector<uint8_t> first = DrawEverything();
    ASSERT_EQ(first.size(), size_t(1280) * 720 * 4);
    // The green sprite and the black background inverted and halved; the cube in the middle, lit.
    EXPECT_TRUE(ColourNear(ArgbAt(first, 105 * 1280 + 105), 0xFF800080u)) << std::hex << ArgbAt(first, 105 * 1280 + 105);
    EXPECT_TRUE(ColourNear(ArgbAt(first, 700 * 1280 + 10), 0xFF808080u)) << std::hex << ArgbAt(first, 700 * 1280 + 10);
    EXPECT_FALSE(ColourNear(ArgbAt(first, 360 * 1280 + 640), 0xFF808080u, 8)) << std::hex << ArgbAt(first, 360 * 1280 + 640);
    for (int round = 0; round < 3; ++round) {
        CloseDisplay();
        ASSERT_EQ(OpenWindowedDisplay(0, 0, 1280, 720, "", WS_POPUP | WINDOW_CENTRED), DISPLAY_OPEN);
        std::vector<uint8_t> again = DrawEverything();
        ASSERT_EQ(again.size(), first.size());
        size_t differ = 0;
        for (size_t i = 0; i < first.size(); ++i) differ += first[i] != again[i];
        EXPECT_EQ(differ, 0u) << "round " << round;
    }
}

TEST_F(RenderWorldTest, WithNothingToDrawItClearsToBlack)
{
    Device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFF0000, 1.0f, 0);
    EXPECT_EQ(RenderWorld(), 0);
    for (auto [x, y] : {std::pair{0, 0}, {640, 360}, {1279, 719}}) EXPECT_EQ(BackBufferPixel(x, y), 0xFF000000u);
}

TEST_F(RenderWorldTest, SpritesDrawInListOrderThenQueueOrder)
{
    Handle a = PlainSprite(0xFF00FF00), b = PlainSprite(0xFF0000FF);
    ASSERT_TRUE(a && b);
    // Queued B, A, B over one place: drawn A, B, B (sprite-list order, then queue order).
    DisplaySprite(b, 600, 340);
    DisplaySprite(a, 600, 340);
    DisplaySprite(b, 608, 348);
    RenderWorld();
    EXPECT_EQ(BackBufferPixel(604, 344), 0xFF0000FFu); // B over A
    EXPECT_EQ(ListCount(SpriteQueue), 0);
}

TEST_F(RenderWorldTest, LostDeviceDrawsNothingAndKeepsTheQueue)
{
    Handle s = PlainSprite(0xFF00FF00);
    DisplaySprite(s, 10, 10);
    Device->FailNextPresents(1, 1);
    FlipFrame(); // the present fails and so does the reset
    ASSERT_NE(DeviceStatus, 0);
    Device->lost = false; // let a stray draw show if RenderWorld made one
    Device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFF0000, 1.0f, 0);
    Device->lost = true;
    EXPECT_EQ(RenderWorld(), 0);
    EXPECT_EQ(BackBufferPixel(12, 12), 0xFFFF0000u); // not cleared, not drawn
    EXPECT_EQ(ListCount(SpriteQueue), 1);
    FlipFrame(); // the reset now succeeds
    ASSERT_EQ(DeviceStatus, 0);
    RenderWorld(); // the request kept from the lost frame is drawn now
    EXPECT_EQ(BackBufferPixel(12, 12), 0xFF00FF00u);
    EXPECT_EQ(ListCount(SpriteQueue), 0);
}
