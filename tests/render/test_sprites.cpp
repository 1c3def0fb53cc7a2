#include <algorithm>

#include "engine/core/registry.h"
#include "engine/render/sprite.h"
#include "platform/offscreen_image.h"
#include "tests/render/render_support.h"
#include "tests/support/display_fixture.h"

namespace {

constexpr uint32_t Clear = 0xFF404040;
constexpr uint32_t Red = 0xFFFF0000, Green = 0xFF00FF00, Blue = 0xFF0000FF, Yellow = 0xFFFFFF00;

class SpriteTest : public DisplayTest {
protected:
    void SetUp() override
    {
        DisplayTest::SetUp();
        Device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, Clear, 1.0f, 0);
    }
    // A w x h sprite with one colour per quadrant: red, green / blue, yellow.
    static Handle QuadrantSprite(uint32_t w, uint32_t h)
    {
        std::vector<uint8_t> png = MakePng(w, h, [w, h](int x, int y) {
            bool right = uint32_t(x) >= w / 2, bottom = uint32_t(y) >= h / 2;
            return bottom ? (right ? Yellow : Blue) : (right ? Green : Red);
        });
        return CreateSpriteFromMemory(png.data(), int32_t(png.size()));
    }
    static Handle PlainSprite(uint32_t argb, uint32_t w = 16, uint32_t h = 16)
    {
        std::vector<uint8_t> png = MakePng(w, h, [argb](int, int) { return argb; });
        return CreateSpriteFromMemory(png.data(), int32_t(png.size()));
    }
    static SpriteRecord* Record(Handle s) { return reinterpret_cast<SpriteRecord*>(s); }
};

} // namespace

TEST_F(SpriteTest, DefaultsAndPlacementOfAHandSizedPicture)
{
    Handle s = QuadrantSprite(282, 272);
    ASSERT_NE(s, 0u);
    SpriteRecord* r = Record(s);
    EXPECT_EQ(r->kind, KIND_SPRITE);
    EXPECT_FLOAT_EQ(r->centreX, 141.0f);
    EXPECT_FLOAT_EQ(r->centreY, 136.0f);
    EXPECT_EQ(r->width * 1000 + r->height, 282272);
    EXPECT_EQ(r->beginFlags, uint32_t(D3DXSPRITE_ALPHABLEND));
    EXPECT_EQ(r->sourceBlend * 10 + r->destBlend, 56);
    ASSERT_EQ(DisplaySprite(s, 10, 20), 1);
    RunSpritePass();
    EXPECT_EQ(ListCount(SpriteQueue), 0);
    EXPECT_EQ(BackBufferPixel(10, 20), Red);
    EXPECT_EQ(BackBufferPixel(291, 20), Green);
    EXPECT_EQ(BackBufferPixel(10, 291), Blue);
    EXPECT_EQ(BackBufferPixel(291, 291), Yellow);
    EXPECT_EQ(BackBufferPixel(150, 155), Red); // (140, 135) of the picture
    EXPECT_EQ(BackBufferPixel(151, 156), Yellow);
    for (auto [x, y] : {std::pair{9, 20}, {10, 19}, {292, 291}, {291, 292}})
        EXPECT_EQ(BackBufferPixel(x, y), Clear) << x << "," << y;
}

TEST_F(SpriteTest, ScaleRotationAndClip)
{
    Handle wide = PlainSprite(Green, 4, 2);
    EXPECT_EQ(ScaleSprite(wide, 4000, 100), 1);
    DisplaySprite(wide, 100, 50);
    Handle s = QuadrantSprite(282, 272);
    EXPECT_EQ(RotateSprite(s, 180), 1);
    EXPECT_EQ(Record(s)->rotation, 3.14154f);
    DisplaySprite(s, 300, 300);
    DisplaySpriteClip(s, 700, 100, 141, 0, 141, 136, 255);
    RunSpritePass();
    EXPECT_EQ(BackBufferPixel(100, 50), Green);
    EXPECT_EQ(BackBufferPixel(259, 51), Green); // 160 pixels wide, 2 high
    EXPECT_EQ(BackBufferPixel(260, 50), Clear);
    EXPECT_EQ(BackBufferPixel(150, 52), Clear);
    // Turned half a turn about its centre (441, 436): yellow at the top left.
    EXPECT_EQ(BackBufferPixel(310, 310), Yellow);
    EXPECT_EQ(BackBufferPixel(570, 310), Blue);
    EXPECT_EQ(BackBufferPixel(310, 560), Green);
    EXPECT_EQ(BackBufferPixel(570, 560), Red);
    // The clip is also rotated about the centre of the whole picture: its rectangle
    // (700..841, 100..236) turns about (841, 236) into (841..982, 236..372), mirrored.
    EXPECT_EQ(BackBufferPixel(850, 245), Green);
    EXPECT_EQ(BackBufferPixel(975, 365), Green);
    EXPECT_EQ(BackBufferPixel(830, 245), Clear);
    EXPECT_EQ(BackBufferPixel(850, 230), Clear);
}

TEST_F(SpriteTest, ClipDrawsItsRectangleAtThePosition)
{
    Handle s = QuadrantSprite(282, 272);
    ASSERT_EQ(DisplaySpriteClip(s, 100, 100, 141, 0, 141, 136, 255), 1);
    EXPECT_EQ(DisplaySpriteClip(0, 1, 1, 0, 0, 1, 1, 255), 0);
    RunSpritePass();
    EXPECT_EQ(BackBufferPixel(100, 100), Green);
    EXPECT_EQ(BackBufferPixel(240, 235), Green);
    for (auto [x, y] : {std::pair{99, 100}, {241, 100}, {100, 236}, {100, 99}})
        EXPECT_EQ(BackBufferPixel(x, y), Clear) << x << "," << y;
}

// Clipped cells drawn scaled and partly off the screen, as the breathing letters are
// near its edges: each covers (x, y) to (x + 20 sx, y + 40 sy), cut at the screen's edge.
TEST_F(SpriteTest, ScaledClipsNearTheScreenEdges)
{
    // Four 20x40 cells side by side: red, green, blue, yellow.
    const uint32_t cells[4] = {Red, Green, Blue, Yellow};
    std::vector<uint8_t> png = MakePng(80, 40, [&cells](int x, int) { return cells[x / 20]; });
    Handle s = CreateSpriteFromMemory(png.data(), int32_t(png.size()));
    ASSERT_NE(s, 0u);
    struct Case {
        int cell, x, y;
        float sx, sy; // percent
    } cases[] = {
        {1, 1270, 300, 100, 75},  // off the right edge, three quarters high
        {2, -5, 690, 150, 50},    // off the left edge, half high, near the bottom
        {3, 600, 700, 200, 100},  // off the bottom
        {0, 1250, -10, 50, 150},  // off the top, half wide
    };
    for (const Case& c : cases) {
        ScaleSprite(s, c.sx, c.sy);
        ASSERT_EQ(DisplaySpriteClip(s, c.x, c.y, c.cell * 20, 0, 20, 40, 255), 1);
    }
    RunSpritePass();
    for (const Case& c : cases) {
        int right = c.x + int(20 * c.sx / 100), bottom = c.y + int(40 * c.sy / 100);
        int wrong = 0, inside = 0;
        // Inside, one pixel clear of each edge (filtering may reach the next cell there).
        for (int y = std::max(0, c.y + 1); y < std::min(720, bottom - 1); ++y)
            for (int x = std::max(0, c.x + 1); x < std::min(1280, right - 1); ++x) {
                ++inside;
                wrong += BackBufferPixel(x, y) != cells[c.cell];
            }
        EXPECT_GT(inside, 0);
        EXPECT_EQ(wrong, 0) << "cell " << c.cell;
        // One pixel beyond the scaled rectangle, where it lies on the screen.
        int midX = std::clamp((std::max(c.x, 0) + std::min(right, 1280)) / 2, 0, 1279);
        int midY = std::clamp((std::max(c.y, 0) + std::min(bottom, 720)) / 2, 0, 719);
        if (right < 1280) {
            EXPECT_EQ(BackBufferPixel(right, midY), Clear) << "right of cell " << c.cell;
        }
        if (bottom < 720) {
            EXPECT_EQ(BackBufferPixel(midX, bottom), Clear) << "below cell " << c.cell;
        }
        if (c.x > 0) {
            EXPECT_EQ(BackBufferPixel(c.x - 1, midY), Clear) << "left of cell " << c.cell;
        }
        if (c.y > 0) {
            EXPECT_EQ(BackBufferPixel(midX, c.y - 1), Clear) << "above cell " << c.cell;
        }
    }
}

TEST_F(SpriteTest, RequestsKeepTheSettingsOfTheirQueueing)
{
    Handle s = PlainSprite(0xFF404040);
    DisplaySprite(s, 0, 0); // before the changes below: unrotated, normal blend
    EXPECT_EQ(SpriteBlendMode(s, 7, 7), 1);
    DisplaySprite(s, 100, 0); // DESTALPHA, DESTALPHA on an X8R8G8B8 target adds
    EXPECT_EQ(SpriteBlendMode(s, 5, 14), 1); // 14 is refused, 5 taken
    EXPECT_EQ(Record(s)->sourceBlend * 10 + Record(s)->destBlend, 57);
    DisplayTransparentSprite(s, 200, 0, 256); // alpha 0: nothing shows
    SpriteBlendMode(s, 5, 6);
    DisplayTransparentSprite(s, 300, 0, -1); // alpha 255
    DisplayTransparentSprite(s, 400, 0, 128);
    RotateSprite(s, 45);
    ScaleSprite(s, 200, 200);
    RunSpritePass();
    EXPECT_EQ(BackBufferPixel(0, 0), 0xFF404040u);
    EXPECT_EQ(BackBufferPixel(15, 15), 0xFF404040u);
    EXPECT_EQ(BackBufferPixel(16, 16), Clear);
    EXPECT_EQ(BackBufferPixel(105, 5), 0xFF808080u);
    EXPECT_EQ(BackBufferPixel(205, 5), Clear);
    EXPECT_EQ(BackBufferPixel(305, 5), 0xFF404040u);
    EXPECT_EQ(BackBufferPixel(405, 5), 0xFF404040u); // half of the same grey over grey
}

TEST_F(SpriteTest, BlendChangesBetweenRequestsDrawInQueueOrder)
{
    // Overlapping requests with alternating factors: each is drawn with its own.
    Handle s = PlainSprite(0xFF200000);
    SpriteBlendMode(s, 2, 2); // ONE, ONE: adds
    DisplaySprite(s, 0, 0);
    DisplaySprite(s, 0, 0);
    SpriteBlendMode(s, 2, 1); // ONE, ZERO: replaces
    DisplaySprite(s, 0, 0);
    SpriteBlendMode(s, 2, 2);
    DisplaySprite(s, 0, 0);
    RunSpritePass();
    EXPECT_EQ(BackBufferPixel(5, 5), 0xFF400000u);
}

// The two "both" factors set the pair from the source side: both-source-alpha is
// (As, 1 - As), both-inverse-source-alpha (1 - As, As), whatever the destination
// factor; on the destination side they are no factor and count as ONE.
TEST_F(SpriteTest, BothSourceAlphaFactorsSetTheWholePair)
{
    // A quarter-opaque red (alpha 0x40) over the 0x40 grey.
    struct Case {
        int32_t source, destination;
        uint32_t expected;
    } cases[] = {
        {12, 1, 0xFF703030}, // 0.25 * 255 + 0.75 * 64 = 112; 0.75 * 64 = 48
        {12, 2, 0xFF703030},
        {13, 1, 0xFFCF1010}, // 0.75 * 255 + 0.25 * 64 = 207; 0.25 * 64 = 16
        {13, 9, 0xFFCF1010},
        {5, 6, 0xFF703030},  // the same pair given apart
        {5, 12, 0xFF804040}, // 0.25 * 255 + 64; 64
        {2, 13, 0xFFFF4040},
    };
    int x = 0;
    for (const Case& c : cases) {
        Handle s = PlainSprite(0x40FF0000, 8, 8);
        SpriteBlendMode(s, c.source, c.destination);
        DisplaySprite(s, x, 0);
        x += 10;
    }
    RunSpritePass();
    x = 0;
    for (const Case& c : cases) {
        uint32_t p = BackBufferPixel(x + 4, 4);
        EXPECT_TRUE(ColourNear(p, c.expected)) << c.source << "," << c.destination << ": " << std::hex << p;
        x += 10;
    }
}

TEST_F(SpriteTest, LayersFollowSpriteListThenQueueOrder)
{
    Handle a = PlainSprite(Red);
    Handle b = PlainSprite(Green, 8, 8);
    DisplaySprite(b, 100, 100);
    DisplaySprite(a, 100, 100);
    DisplaySprite(b, 104, 104);
    EXPECT_EQ(DisplaySprite(999, 0, 0), 0);
    EXPECT_EQ(ListCount(SpriteQueue), 3);
    RunSpritePass();
    EXPECT_EQ(BackBufferPixel(100, 100), Green); // B over A although queued before it
    EXPECT_EQ(BackBufferPixel(111, 111), Green);
    EXPECT_EQ(BackBufferPixel(113, 100), Red);
    EXPECT_EQ(BackBufferPixel(112, 112), Red);
}

TEST_F(SpriteTest, DepthHidesSpritesBehindNearerGeometry)
{
    // Perspective projection (near 1, far 1000): z 100 lands at depth ~0.991.
    D3DMATRIX p{};
    p._11 = p._22 = 1.0f;
    p._33 = 1000.0f / 999.0f;
    p._34 = 1.0f;
    p._43 = -1000.0f / 999.0f;
    Device->SetTransform(D3DTS_PROJECTION, &p);
    Handle far = PlainSprite(Red, 200, 20);
    EXPECT_EQ(SpriteDepth(far, 100.0f), 1);
    EXPECT_NEAR(Record(far)->depth, 0.99099f, 1e-4);
    Handle near = PlainSprite(Green, 200, 20);
    EXPECT_EQ(SpriteDepth(near, 0.0f), 1);
    EXPECT_EQ(Record(near)->depth, 0.0f);

    // A blue quad over the left half of the screen at depth 0.5, drawn into the depth buffer.
    D3DMATRIX identity = IdentityMatrix();
    Device->SetTransform(D3DTS_PROJECTION, &identity);
    Device->SetRenderState(D3DRS_LIGHTING, 0);
    struct V {
        float x, y, z;
        uint32_t colour;
    } quad[4] = {{-1, 1, 0.5f, Blue}, {0, 1, 0.5f, Blue}, {-1, -1, 0.5f, Blue}, {0, -1, 0.5f, Blue}};
    Device->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
    Device->BeginScene();
    Device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(V));
    Device->EndScene();
    ASSERT_EQ(BackBufferPixel(100, 100), Blue);

    DisplaySprite(far, 540, 100);  // across the edge at x = 640
    DisplaySprite(near, 540, 200);
    RunSpritePass();
    EXPECT_EQ(BackBufferPixel(600, 110), Blue);  // behind the quad
    EXPECT_EQ(BackBufferPixel(700, 110), Red);   // where the depth buffer is clear
    EXPECT_EQ(BackBufferPixel(600, 210), Green); // depth 0 is in front
}

TEST_F(SpriteTest, CreateSpriteKeysTheTextureInPlace)
{
    std::vector<uint8_t> png = MakePng(4, 4, [](int x, int) { return x < 2 ? 0xFF000000u : Red; });
    // Loaded without the sprite path first, so black is still opaque: the sprite re-keys it.
    Handle t = LoadTextureFromMemory(png.data(), int32_t(png.size()), 1);
    ASSERT_NE(t, 0u);
    Direct3DTexture9* before = FindTexture(t)->texture;
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(before->LockRect(0, &locked, nullptr, 0), D3D_OK);
    static_cast<uint8_t*>(locked.pBits)[3] = 0xFF; // make texel (0, 0) opaque black again
    before->UnlockRect(0);
    Handle s = CreateSprite(t);
    ASSERT_NE(s, 0u);
    EXPECT_EQ(Record(s)->texture, t);
    EXPECT_EQ(TexturePixel(t, 0, 0), 0x00000000u);
    EXPECT_EQ(TexturePixel(t, 3, 3), Red);
    EXPECT_EQ(CreateSprite(0), 0u);
    DisplaySprite(s, 0, 0);
    RunSpritePass();
    EXPECT_EQ(BackBufferPixel(0, 0), Clear); // keyed black is transparent
    EXPECT_EQ(BackBufferPixel(3, 0), Red);
}

// A picture with alpha made into a texture with alpha (the shading band's way) keeps
// that alpha through CreateSprite, and blends by it.
TEST_F(SpriteTest, ImageAlphaSurvivesTheTextureAndTheSprite)
{
    const uint32_t rows[4] = {0xFF010101, 0xC0010101, 0x40FF0000, 0x00010101};
    ASSERT_EQ(CreateImage(120, 4, 4, 32, 1), 120);
    uint8_t* pixels = ImagePixels(120);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            for (int b = 0; b < 4; ++b) pixels[(y * 4 + x) * 4 + b] = uint8_t(rows[y] >> (8 * b)); // B, G, R, A
    Handle t = CreateTextureFromImageEx(120, 0, 1, 1);
    FreeImage(120);
    ASSERT_NE(t, 0u);
    for (int y = 0; y < 4; ++y) EXPECT_EQ(TexturePixel(t, 1, y), rows[y]) << "texture row " << y;
    Handle s = CreateSprite(t);
    ASSERT_NE(s, 0u);
    for (int y = 0; y < 4; ++y) EXPECT_EQ(TexturePixel(t, 1, y), rows[y]) << "sprite row " << y;
    ScaleSprite(s, 100, 100);
    DisplaySprite(s, 200, 100);
    RunSpritePass();
    // Over the 0x40 grey: a = 1, 0.75, 0.25, 0.
    const uint32_t expected[4] = {0xFF010101, 0xFF111111, 0xFF703030, Clear};
    for (int y = 0; y < 4; ++y) {
        uint32_t p = BackBufferPixel(201, 100 + y);
        EXPECT_TRUE(ColourNear(p, expected[y])) << "row " << y << ": " << std::hex << p;
    }
}

TEST_F(SpriteTest, SpritesDrawAfterADeviceReset)
{
    Handle s = PlainSprite(Red);
    Device->FailNextPresents(1);
    FlipFrame();
    ASSERT_EQ(DeviceStatus, 0);
    Device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, Clear, 1.0f, 0);
    DisplaySprite(s, 10, 10);
    RunSpritePass();
    EXPECT_EQ(BackBufferPixel(12, 12), Red);
}

// A picture drawn texel for pixel (scale 1, no rotation, whole-pixel position) shows
// every texel unchanged, whatever filter draws it; a scaled copy queued in the same
// pass still blends neighbouring texels.
TEST_F(SpriteTest, TexelForPixelDrawShowsEveryTexelAndScaledDrawsStillFilter)
{
    auto noise = [](int x, int y) {
        uint32_t v = uint32_t(x * 7919 + y * 104729) * 2654435761u;
        return 0xFF000000u | (v >> 8 & 0xFFFFFF) | 0x010101u; // opaque, never keyed out as black
    };
    std::vector<uint8_t> png = MakePng(37, 23, noise);
    Handle exact = CreateSpriteFromMemory(png.data(), int32_t(png.size()));
    Handle scaled = CreateSpriteFromMemory(png.data(), int32_t(png.size()));
    ASSERT_NE(exact, 0u);
    ASSERT_NE(scaled, 0u);
    ScaleSprite(scaled, 250, 250);
    DisplaySprite(exact, 101, 57);
    DisplaySprite(scaled, 300, 200);
    RunSpritePass();
    int wrong = 0;
    for (int y = 0; y < 23; ++y)
        for (int x = 0; x < 37; ++x) wrong += BackBufferPixel(101 + x, 57 + y) != noise(x, y);
    EXPECT_EQ(wrong, 0);
    // Filtered: some pixel of the scaled copy matches none of the texels around it.
    int between = 0;
    for (int y = 10; y < 50; ++y)
        for (int x = 10; x < 80; ++x) {
            uint32_t p = BackBufferPixel(300 + x, 200 + y);
            int tx = int(x / 2.5f), ty = int(y / 2.5f);
            bool texel = false;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) texel = texel || p == noise(tx + dx, ty + dy);
            between += !texel;
        }
    EXPECT_GT(between, 100);
}
