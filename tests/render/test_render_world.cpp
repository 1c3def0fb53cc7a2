#include "engine/core/registry.h"
#include "engine/render/render_world.h"
#include "engine/render/sprite.h"
#include "tests/render/render_support.h"
#include "tests/support/display_fixture.h"

namespace {

Handle PlainSprite(uint32_t argb, uint32_t w = 16, uint32_t h = 16)
{
    std::vector<uint8_t> png = MakePng(w, h, [argb](int, int) { return argb; });
    return CreateSpriteFromMemory(png.data(), int32_t(png.size()));
}

} // namespace

using RenderWorldTest = DisplayTest;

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
