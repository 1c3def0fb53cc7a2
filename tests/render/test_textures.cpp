/*
 * Tests texture creation from encoded PNG bytes, from in-memory images and as render targets,
 * checking format, mip level count, size, pixel orientation, the exported bitmap layout and what
 * survives a device reset. TextureTest extends the display fixture; MakeStripes fills image 100
 * with one colour per row so any flip shows in single pixels. TexturePixel and ReadLe32 read
 * texels as ARGB words, so 0xFFFF0000 is opaque red. Images made here are freed in TearDown before
 * the base fixture shuts the display down.
 */
#include <cstring>

#include "engine/core/registry.h"
#include "engine/render/render_target.h"
#include "engine/render/texture.h"
#include "platform/byte_order.h"
#include "platform/offscreen_image.h"
#include "tests/render/render_support.h"
#include "tests/support/display_fixture.h"

namespace {

// Fixture whose only addition is freeing the test images and building the striped image.
class TextureTest : public DisplayTest {
protected:
    void TearDown() override
    {
        // Ids 100 and 101 are the only images these tests create; they are freed before the base
        // teardown runs.
        for (int32_t n : {100, 101}) FreeImage(n);
        DisplayTest::TearDown();
    }
    // Image 100: 4x3, red on top, green in the middle row, blue at the bottom, opaque.
    static void MakeStripes()
    {
        // At 32 bits per pixel each pixel is 4 bytes, so a row of this image is 16 bytes.
        ASSERT_EQ(CreateImage(100, 4, 3, 32, 0), 100);
        uint8_t* p = ImagePixels(100);
        // (y * 4 + x) * 4 is the pixel's first byte; adding 2 - y picks byte 2 on row 0, byte 1 on
        // row 1 and byte 0 on row 2.
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 4; ++x) p[(y * 4 + x) * 4 + 2 - y] = 0xFF; // B,G,R,A: row 0 red ... row 2 blue
    }
};

} // namespace

TEST_F(TextureTest, LoadKeysOpaqueBlackToTransparent)
{
    // Column 0 is exact opaque black; column 3 differs from it only by a red value of 1, so the
    // key must need an exact match.
    std::vector<uint8_t> png = MakePng(4, 2, [](int x, int y) {
        return x == 0 ? 0xFF000000u : x == 1 ? 0xFFFF0000u : x == 2 ? 0x80000000u : 0xFF010000u;
    });
    Handle t = LoadTextureFromMemory(png.data(), int32_t(png.size()), 1);
    ASSERT_NE(t, 0u);
    TextureRecord* r = FindTexture(t);
    EXPECT_EQ(r->format, int32_t(D3DFMT_A8R8G8B8));
    EXPECT_EQ(r->renderTarget, 0);
    EXPECT_EQ(TextureWidth(t), 4);
    EXPECT_EQ(TextureHeight(t), 2);
    // Checking row 1 shows keying applies to every row, not only the first.
    EXPECT_EQ(TexturePixel(t, 0, 1), 0x00000000u);
    EXPECT_EQ(TexturePixel(t, 1, 0), 0xFFFF0000u);
    EXPECT_EQ(TexturePixel(t, 2, 0), 0x80000000u); // not opaque: kept
    EXPECT_EQ(TexturePixel(t, 3, 0), 0xFF010000u); // not black: kept
}

TEST_F(TextureTest, BytesThatAreNoImageGiveNoTexture)
{
    // A screen texture exists first, so the list count is compared against a non-empty list.
    CreateScreenTexture();
    int32_t before = ListCount(TextureList);
    std::vector<uint8_t> png = MakePng(8, 8, [](int, int) { return 0xFF00FF00u; });
    const char junk[] = "not a picture at all";
    EXPECT_EQ(LoadTextureFromMemory(junk, sizeof junk, 1), 0u);
    // Half a valid PNG must fail as well, leaving no partial texture behind.
    EXPECT_EQ(LoadTextureFromMemory(png.data(), int32_t(png.size()) / 2, 1), 0u);
    EXPECT_EQ(LoadTextureFromMemory(nullptr, 10, 1), 0u);
    EXPECT_EQ(ListCount(TextureList), before);
    EXPECT_EQ(TextureWidth(0), 0);
    // 12345 was never returned by any call here, so it names no texture.
    EXPECT_EQ(TextureWidth(12345), 0);
    EXPECT_EQ(CreateTextureFromImage(77), 0u); // no such image
    EXPECT_EQ(ListCount(TextureList), before);
}

TEST_F(TextureTest, ImageTexturesFlipFormatAndMipLevels)
{
    MakeStripes();
    // Each case gives the flip, alpha and mipLevels inputs with the expected format and level
    // count. Traced from the table: only alpha 1 gives A8R8G8B8, while 0 and 2 give R8G8B8; flip 5
    // flips just like 1; mipLevels 0 gives the full chain for 4x3 (4x3, 2x1, 1x1 = 3 levels), 2
    // gives 2, and both 11 and -1 give a single level.
    struct {
        int32_t flip, alpha, mipLevels;
        D3DFORMAT format;
        uint32_t levels;
    } cases[] = {
        {0, 1, 1, D3DFMT_A8R8G8B8, 1}, {1, 1, 1, D3DFMT_A8R8G8B8, 1}, {0, 0, 0, D3DFMT_R8G8B8, 3},
        {5, 2, 11, D3DFMT_R8G8B8, 1},  {0, 1, -1, D3DFMT_A8R8G8B8, 1}, {0, 1, 2, D3DFMT_A8R8G8B8, 2},
    };
    for (const auto& c : cases) {
        Handle t = CreateTextureFromImageEx(100, c.flip, c.alpha, c.mipLevels);
        ASSERT_NE(t, 0u);
        TextureRecord* r = FindTexture(t);
        EXPECT_EQ(r->format, int32_t(c.format));
        EXPECT_EQ(r->texture->GetLevelCount(), c.levels) << "mipLevels " << c.mipLevels;
        // Width * 10 + height packs 4 and 3 into 43, so one check shows flip and mip settings
        // never change the size.
        EXPECT_EQ(r->width * 10 + r->height, 43);
        uint32_t top = TexturePixel(t, 2, 0), bottom = TexturePixel(t, 2, 2);
        EXPECT_EQ(top, c.flip ? 0xFF0000FFu : 0xFFFF0000u) << "flip " << c.flip;
        EXPECT_EQ(bottom, c.flip ? 0xFFFF0000u : 0xFF0000FFu) << "flip " << c.flip;
        // Flipping three rows maps row 1 onto itself, so the green middle row reads the same in
        // every case.
        EXPECT_EQ(TexturePixel(t, 0, 1), 0xFF00FF00u);
    }
}

TEST_F(TextureTest, TextureLevelSizesByHandle)
{
    // 64x16 with a full chain: seven levels, each half the last, never below 1.
    ASSERT_EQ(CreateImage(100, 64, 16, 32, 0), 100);
    // mipLevels 0 asks for the whole chain.
    Handle t = CreateTextureFromImageEx(100, 0, 1, 0);
    ASSERT_NE(t, 0u);
    // Height reaches 1 at level 4 and stays there while width keeps halving down to 1 at level 6,
    // giving 7 levels for 64x16.
    const int32_t widths[7] = {64, 32, 16, 8, 4, 2, 1}, heights[7] = {16, 8, 4, 2, 1, 1, 1};
    for (int32_t level = 0; level < 7; ++level) {
        EXPECT_EQ(GetTextureLevelWidth(t, level), widths[level]) << "level " << level;
        EXPECT_EQ(GetTextureLevelHeight(t, level), heights[level]) << "level " << level;
    }
    // Level 7 is one past the last level and -1 is negative; both read as size 0.
    for (int32_t level : {7, -1}) {
        EXPECT_EQ(GetTextureLevelWidth(t, level), 0) << "level " << level;
        EXPECT_EQ(GetTextureLevelHeight(t, level), 0) << "level " << level;
    }
    Handle image = 12345; // not a texture
    EXPECT_EQ(GetTextureLevelWidth(0, 0), 0);
    EXPECT_EQ(GetTextureLevelHeight(image, 0), 0);
}

TEST_F(TextureTest, TheBitmapFileIsLaidOutByteForByte)
{
    // A 1x2 image at 32 bits keeps each row at 4 bytes.
    ASSERT_EQ(CreateImage(101, 1, 2, 32, 0), 101);
    // Byte 0 is the blue byte of the top pixel, given B,G,R,A order.
    ImagePixels(101)[0] = 0xAB; // top pixel blue
    std::vector<uint8_t> f;
    ASSERT_TRUE(BuildImageBitmap(101, 0, &f));
    // Any of the 54 bytes not listed are zero.
    const uint8_t header[54] = {'B', 'M', 62, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0,
                                1, 0, 32, 0, 0, 0, 0, 0, 8, 0, 0, 0};
    // 62 is the 54-byte header plus 2 rows of 4 bytes.
    ASSERT_EQ(f.size(), 62u); // 1 pixel a row needs no padding
    EXPECT_EQ(std::memcmp(f.data(), header, 54), 0);
    // With flip 0 the bottom pixel is written first, so the blue top pixel comes second; each
    // pixel's fourth byte is 0xFF.
    const uint8_t upright[8] = {0, 0, 0, 0xFF, 0xAB, 0, 0, 0xFF}; // bottom row first
    EXPECT_EQ(std::memcmp(f.data() + 54, upright, 8), 0);
    // The same vector is filled again; flip 1 puts the top row first in the pixel data only.
    ASSERT_TRUE(BuildImageBitmap(101, 1, &f));
    EXPECT_EQ(std::memcmp(f.data(), header, 54), 0); // still says bottom-up
    const uint8_t flipped[8] = {0xAB, 0, 0, 0xFF, 0, 0, 0, 0xFF};
    EXPECT_EQ(std::memcmp(f.data() + 54, flipped, 8), 0);
    // Image 55 was never created, so building fails.
    EXPECT_FALSE(BuildImageBitmap(55, 0, &f));
}

TEST_F(TextureTest, RenderTexturesFollowTheBackBuffer)
{
    Handle screen = CreateScreenTexture();
    ASSERT_NE(screen, 0u);
    TextureRecord* r = FindTexture(screen);
    EXPECT_EQ(r->renderTarget, 1);
    EXPECT_EQ(r->format, int32_t(D3DFMT_X8R8G8B8));
    // 1280 * 10000 + 720 = 12800720: the screen texture matches the 1280x720 display.
    EXPECT_EQ(TextureWidth(screen) * 10000 + TextureHeight(screen), 12800720);
    // The sizes act as limits: width 640 fits and is kept, height 2000 exceeds 720 and becomes
    // 720, giving 6400720.
    Handle small = CreateRenderTexture(640, 2000, 1, 0);
    EXPECT_EQ(TextureWidth(small) * 10000 + TextureHeight(small), 6400720);
    Handle alpha = CreateRenderTexture(64, 32, 2, D3DFMT_A8R8G8B8);
    EXPECT_EQ(FindTexture(alpha)->format, int32_t(D3DFMT_A8R8G8B8));
    EXPECT_EQ(TextureWidth(alpha), 64);
    // A side of 0 is one texel long; the record keeps the size asked for, and a reset
    // makes the same texture again.
    struct Side {
        int32_t maxWidth, maxHeight, width, height;
    } sides[] = {{0, 10, 1, 10}, {10, 0, 10, 1}, {0, 0, 1, 1}};
    std::vector<Handle> thin;
    for (const Side& c : sides) {
        Handle t = CreateRenderTexture(c.maxWidth, c.maxHeight, 1, 0);
        ASSERT_NE(t, 0u) << c.maxWidth << "x" << c.maxHeight;
        EXPECT_EQ(TextureWidth(t) * 10000 + TextureHeight(t), c.width * 10000 + c.height);
        EXPECT_EQ(FindTexture(t)->width * 10000 + FindTexture(t)->height, c.maxWidth * 10000 + c.maxHeight);
        thin.push_back(t);
    }
    // After the reset each texture is made again and must come back at 1, not 0.
    ASSERT_EQ(ResetDisplay(0), 1);
    for (size_t i = 0; i < thin.size(); ++i)
        EXPECT_EQ(TextureWidth(thin[i]) * 10000 + TextureHeight(thin[i]), sides[i].width * 10000 + sides[i].height);

    int32_t before = ListCount(TextureList);
    // Negative sides and an unaccepted format value all return 0 without adding a record.
    EXPECT_EQ(CreateRenderTexture(-1, 10, 1, 0), 0u);
    EXPECT_EQ(CreateRenderTexture(10, -5, 2, D3DFMT_A8R8G8B8), 0u);
    EXPECT_EQ(CreateRenderTexture(10, 10, 2, 999), 0u);
    EXPECT_EQ(ListCount(TextureList), before);
}

TEST_F(TextureTest, DeviceResetRemakesRenderTargetsEmptyAndKeepsManagedOnes)
{
    MakeStripes();
    Handle managed = CreateTextureFromImageEx(100, 0, 1, 1);
    Handle screen = CreateScreenTexture();
    Handle small = CreateRenderTexture(64, 32, 2, D3DFMT_A8R8G8B8);
    // Fills the back buffer with one colour so CopyScreenToTexture gives the screen texture a
    // known texel to lose.
    Device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFF8000, 1.0f, 0);
    ASSERT_EQ(CopyScreenToTexture(screen), 1);
    ASSERT_EQ(TexturePixel(screen, 5, 5), 0xFFFF8000u);

    Device->FailNextPresents(1);
    FlipFrame(); // the failed present resets the display
    ResetDisplay(0);
    // DeviceStatus must read 0 before the recreated textures are inspected.
    ASSERT_EQ(DeviceStatus, 0);
    // The device counts its resets; at least one shows the reset path really ran.
    EXPECT_GE(CountDeviceResetsForTest(Device), 1);

    TextureRecord* r = FindTexture(screen);
    ASSERT_NE(r->texture, nullptr);
    EXPECT_EQ(TextureWidth(screen) * 10000 + TextureHeight(screen), 12800720);
    D3DSURFACE_DESC desc{};
    ASSERT_EQ(r->texture->GetLevelDesc(0, &desc), D3D_OK);
    EXPECT_EQ(desc.Format, D3DFMT_X8R8G8B8);
    // The render target is remade in the default pool with its old format and size.
    EXPECT_EQ(desc.Pool, D3DPOOL_DEFAULT);
    EXPECT_NE(TexturePixel(screen, 5, 5), 0xFFFF8000u); // contents are gone
    ASSERT_EQ(FindTexture(small)->texture->GetLevelDesc(0, &desc), D3D_OK);
    EXPECT_EQ(desc.Format, D3DFMT_A8R8G8B8);
    EXPECT_EQ(TextureWidth(small), 64);
    // The managed texture still holds the stripes: red at the top, blue at the bottom.
    EXPECT_EQ(TexturePixel(managed, 1, 0), 0xFFFF0000u);
    EXPECT_EQ(TexturePixel(managed, 1, 2), 0xFF0000FFu);
}

// Managed levels live in GL only: a lock makes the copy it hands out from the GL
// level and the unlock sends it back and drops it, so what a lock sees must be
// what was written, also after a reset.
TEST_F(TextureTest, ManagedLocksReadWhatGlHoldsAndKeepNoCopy)
{
    MakeStripes();
    Handle h = CreateTextureFromImageEx(100, 0, 1, 2);
    Direct3DTexture9* t = FindTexture(h)->texture;
    ASSERT_EQ(t->GetLevelCount(), 2u);
    // levelBytes holds CPU copies of levels; none exist before any lock.
    for (const std::vector<uint8_t>& copy : t->levelBytes) EXPECT_TRUE(copy.empty());
    // Reads the little-endian 32-bit word at row offset y * Pitch plus 4 bytes per texel.
    auto texel = [](const D3DLOCKED_RECT& l, int x, int y) {
        const uint8_t* p = static_cast<const uint8_t*>(l.pBits) + y * l.Pitch + x * 4;
        return ReadLe32(p);
    };

    D3DLOCKED_RECT l{};
    ASSERT_EQ(t->LockRect(0, &l, nullptr, D3DLOCK_READONLY), D3D_OK);
    // 16 = 4 texels of 4 bytes, so rows carry no padding.
    EXPECT_EQ(l.Pitch, 16);
    EXPECT_EQ(texel(l, 0, 0), 0xFFFF0000u);
    EXPECT_EQ(texel(l, 3, 1), 0xFF00FF00u);
    EXPECT_EQ(texel(l, 3, 2), 0xFF0000FFu);
    EXPECT_EQ(t->UnlockRect(0), D3D_OK);
    EXPECT_TRUE(t->levelBytes[0].empty());
    EXPECT_EQ(t->UnlockRect(0), D3DERR_INVALIDCALL); // nothing locked

    // A rectangle lock points into the level; the rest of the level is kept.
    RECT r{1, 1, 3, 2};
    ASSERT_EQ(t->LockRect(0, &l, &r, 0), D3D_OK);
    // The rectangle spans texels (1,1) and (2,1); 8 bytes are exactly those two texels.
    std::memset(l.pBits, 0xFF, 8);
    ASSERT_EQ(t->UnlockRect(0), D3D_OK);
    EXPECT_EQ(TexturePixel(h, 1, 1), 0xFFFFFFFFu);
    EXPECT_EQ(TexturePixel(h, 2, 1), 0xFFFFFFFFu);
    EXPECT_EQ(TexturePixel(h, 0, 1), 0xFF00FF00u);
    EXPECT_EQ(TexturePixel(h, 3, 1), 0xFF00FF00u);
    EXPECT_EQ(TexturePixel(h, 1, 0), 0xFFFF0000u);

    Device->FailNextPresents(1);
    FlipFrame();
    ResetDisplay(0);
    ASSERT_EQ(DeviceStatus, 0);
    // The texture pointer is read again from the record, since the reset may have replaced the
    // object it points to.
    t = FindTexture(h)->texture;
    ASSERT_EQ(t->LockRect(0, &l, nullptr, D3DLOCK_READONLY), D3D_OK);
    // The rectangle written before the reset is still there after it.
    EXPECT_EQ(texel(l, 2, 1), 0xFFFFFFFFu);
    EXPECT_EQ(texel(l, 0, 1), 0xFF00FF00u);
    EXPECT_EQ(texel(l, 2, 2), 0xFF0000FFu);
    t->UnlockRect(0);

    // Levels never written read as transparent black, opaque for formats without alpha;
    // render targets cannot be locked.
    for (D3DFORMAT f : {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8}) {
        Direct3DTexture9* fresh = nullptr;
        // An 8x4 managed texture with one level and no usage flags.
        ASSERT_EQ(Device->CreateTexture(8, 4, 1, 0, f, D3DPOOL_MANAGED, &fresh), D3D_OK);
        ASSERT_EQ(fresh->LockRect(0, &l, nullptr, 0), D3D_OK);
        // (7,3) is the last texel; without an alpha channel its top byte reads 0xFF.
        EXPECT_EQ(texel(l, 7, 3), f == D3DFMT_A8R8G8B8 ? 0u : 0xFF000000u);
        fresh->UnlockRect(0);
        fresh->Release();
    }
    Handle screen = CreateScreenTexture();
    // Screen textures are render targets, so locking them fails.
    EXPECT_EQ(FindTexture(screen)->texture->LockRect(0, &l, nullptr, 0), D3DERR_INVALIDCALL);
}
