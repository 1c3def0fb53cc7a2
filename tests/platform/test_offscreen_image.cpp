/*
 * Tests the numbered offscreen images: creation with an opaque-black or transparent fill and how
 * numbers are chosen, decoding PNG data into an image, and drawing one image into another with
 * clipping. It also covers vertical gradient fills and reading rows out in the bottom-up or
 * top-down order that a BITMAPINFOHEADER asks for.
 */
#include <gtest/gtest.h>

#include "platform/byte_order.h"
#include "platform/offscreen_image.h"
#include "tests/render/render_support.h"

namespace {

// Pixels are stored row by row at 4 bytes each and are read as one little-endian ARGB value.
uint32_t Pixel(int32_t image, int x, int y)
{
    const uint8_t* p = ImagePixels(image) + (size_t(y) * ImageWidth(image) + x) * 4;
    return ReadLe32(p);
}

struct ImageTest : testing::Test {
    void TearDown() override
    {
        // Frees every number the tests use so each test starts with none taken; the
        // lowest-free-number check depends on this.
        for (int32_t n = 1; n <= 300; ++n) FreeImage(n);
    }
};

} // namespace

TEST_F(ImageTest, CreateStartsOpaqueBlackOrTransparent)
{
    // The call returns the image number, or 0 on failure; a last argument of 0 fills opaque black
    // and 1 fills transparent.
    ASSERT_EQ(CreateImage(5, 4, 3, 32, 0), 5);
    EXPECT_EQ(Pixel(5, 3, 2), 0xFF000000u);
    int32_t n = CreateImage(0, 2, 2, 32, 1);
    EXPECT_EQ(n, 1); // lowest free number
    EXPECT_EQ(Pixel(n, 1, 1), 0x00000000u);
    EXPECT_EQ(CreateImage(6, 0, 3, 32, 0), 0);
    EXPECT_EQ(CreateImage(6, 3, 3, 16, 0), 0);
    EXPECT_FALSE(ImageExists(6));
    FreeImage(5);
    EXPECT_FALSE(ImageExists(5));
}

TEST_F(ImageTest, DecodeDrawAndClip)
{
    std::vector<uint8_t> png = MakePng(3, 2, [](int x, int y) { return 0xFF000000u | uint32_t(x + 1) << 16 | uint32_t(y + 1); });
    ASSERT_EQ(DecodeImageFromMemory(100, png.data(), png.size()), 1);
    EXPECT_EQ(DecodeImageFromMemory(101, png.data(), 10), 0);
    EXPECT_FALSE(ImageExists(101));
    ASSERT_EQ(CreateImage(7, 5, 4, 32, 1), 7);
    // The 3x2 source is placed at (3, -1): its row 0 falls above the target and its column 2 lands
    // at x = 5, past the width of 5. That leaves source (0,1) = 0xFF010002 landing at (3,0).
    EXPECT_EQ(DrawImage(100, 7, 3, -1), 1); // only (0..1, 1) of the source lands, at (3..4, 0)
    EXPECT_EQ(Pixel(7, 3, 0), 0xFF010002u);
    EXPECT_EQ(Pixel(7, 4, 0), 0xFF020002u);
    EXPECT_EQ(Pixel(7, 2, 0), 0x00000000u);
    EXPECT_EQ(Pixel(7, 3, 1), 0x00000000u);
    EXPECT_EQ(DrawImage(100, 99, 0, 0), 0);
}

TEST_F(ImageTest, GradientWritesColourAndAlphaAsTheyAre)
{
    ASSERT_EQ(CreateImage(8, 32, 100, 32, 1), 8);
    GradientStop stops[] = {{0.0f, 0xFF010101}, {0.1f, 0xFF010101}, {1.0f, 0x00010101}};
    // The stops run down the 100 rows with t = y / 99, so row 99 is at t = 1 and its alpha falls
    // close to 0.
    ASSERT_EQ(FillImageGradient(8, 0, 0, 32, 100, stops, 3), 1);
    EXPECT_EQ(Pixel(8, 0, 0), 0xFF010101u);
    EXPECT_EQ(Pixel(8, 31, 9), 0xFF010101u);
    uint32_t middle = Pixel(8, 5, 55); // t = 0.555: alpha 255 * (1 - 0.455 / 0.9)
    EXPECT_NEAR(int(middle >> 24), 126, 1);
    EXPECT_EQ(middle & 0xFFFFFF, 0x010101u);
    EXPECT_LE(Pixel(8, 0, 99) >> 24, 2u);
    // Stops out of position order are refused with 0.
    GradientStop unordered[] = {{0.5f, 0}, {0.1f, 0}};
    EXPECT_EQ(FillImageGradient(8, 0, 0, 1, 1, unordered, 2), 0);
}

TEST_F(ImageTest, BitsComeBottomUpForPositiveHeight)
{
    ASSERT_EQ(CreateImage(9, 1, 3, 32, 0), 9);
    uint8_t* px = ImagePixels(9);
    for (int y = 0; y < 3; ++y) px[y * 4] = uint8_t(10 + y); // blue = 10, 11, 12 from the top
    BITMAPINFOHEADER h{40, 1, 3, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    uint8_t bits[12] = {};
    // Returns the number of lines copied. A positive biHeight asks for bottom-up rows, so the
    // first 4-byte row in bits is the image's bottom row, with blue 12.
    EXPECT_EQ(GetImageBits(9, 0, 3, bits, &h, DIB_RGB_COLORS), 3);
    EXPECT_EQ(bits[0], 12);
    EXPECT_EQ(bits[8], 10);
    h.biHeight = -3;
    EXPECT_EQ(GetImageBits(9, 0, 3, bits, &h, DIB_RGB_COLORS), 3);
    EXPECT_EQ(bits[0], 10);
    EXPECT_EQ(bits[8], 12);
    // A header width that differs from the image's width is refused.
    h.biWidth = 2;
    EXPECT_EQ(GetImageBits(9, 0, 3, bits, &h, DIB_RGB_COLORS), 0);
}
