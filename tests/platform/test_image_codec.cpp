/*
 * Exercises the picture decoders. PNG files made by MakePng must round-trip with and without
 * alpha, and BMP rows must follow the sign of the header height. Truncated, corrupted or oversized
 * PNG and BMP files must be refused with the Picture left empty. FuzzPictureDecode is fed every
 * prefix and every single-byte flip of a small PNG, and it only has to return.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/image_codec.h"
#include "tests/render/render_support.h"

namespace {

// Builds an uncompressed 32-bit BMP: a 14-byte file header plus a 40-byte info header, so pixels
// start at offset 54, all fields written little-endian by put. Each value in rowsInFileOrder is
// one pixel in stored order, so with width 1 each value is a whole row.
std::vector<uint8_t> Bmp32(int32_t width, int32_t height, const std::vector<uint32_t>& rowsInFileOrder)
{
    // A negative height marks a top-down file; only its magnitude sizes the pixel data, so -2
    // gives 2 rows.
    uint32_t w = uint32_t(width), h = uint32_t(height < 0 ? -height : height);
    std::vector<uint8_t> f(54 + size_t(w) * h * 4, 0);
    auto put = [&](size_t at, uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) f[at + i] = uint8_t(v >> (8 * i));
    };
    put(0, 0x4D42, 2);
    put(2, uint32_t(f.size()), 4);
    put(10, 54, 4);
    put(14, 40, 4);
    put(18, uint32_t(width), 4);
    put(22, uint32_t(height), 4);
    put(26, 1, 2);
    put(28, 32, 2);
    for (size_t i = 0; i < rowsInFileOrder.size(); ++i) put(54 + i * 4, rowsInFileOrder[i], 4);
    return f;
}

} // namespace

TEST(ImageCodec, PngRoundTripKeepsPixelsAndAlphaChoice)
{
    // Alpha is 0x80, red is x*40, green is y*50 and blue is 7, so every pixel differs and the
    // alpha shows whether it was kept.
    auto colour = [](int x, int y) { return uint32_t(0x80000000u | (x * 40) << 16 | (y * 50) << 8 | 7); };
    for (bool alpha : {true, false}) {
        std::vector<uint8_t> file = MakePng(5, 3, colour, alpha);
        ASSERT_FALSE(file.empty());
        Picture p;
        ASSERT_TRUE(DecodePicture(file.data(), file.size(), &p));
        EXPECT_EQ(p.width, 5u);
        EXPECT_EQ(p.height, 3u);
        EXPECT_EQ(p.hasAlpha, alpha);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x) {
                // When encoded without alpha, the decoder reports hasAlpha false and returns each
                // pixel with its alpha forced to 0xFF.
                uint32_t expected = alpha ? colour(x, y) : (colour(x, y) | 0xFF000000u);
                EXPECT_EQ(ArgbAt(p.bgra, size_t(y) * 5 + x), expected) << x << "," << y << " alpha " << alpha;
            }
        uint32_t w = 0, h = 0;
        PictureFileKind kind = PICTURE_UNKNOWN;
        EXPECT_TRUE(ReadPictureHeader(file.data(), file.size(), &kind, &w, &h, nullptr));
        EXPECT_EQ(kind, PICTURE_PNG);
        // Packs width 5 and height 3 into one check: 5*10+3 = 53.
        EXPECT_EQ(w * 10 + h, 53u);
    }
}

TEST(ImageCodec, BmpRowsFollowTheHeightSign)
{
    // Two rows: in a bottom-up file the first stored row is the bottom one.
    std::vector<uint8_t> up = Bmp32(1, 2, {0x11111111, 0x22222222});
    std::vector<uint8_t> down = Bmp32(1, -2, {0x11111111, 0x22222222});
    Picture p;
    ASSERT_TRUE(DecodeBmp(up.data(), up.size(), &p));
    EXPECT_EQ(ArgbAt(p.bgra, 0), 0x22222222u);
    EXPECT_EQ(ArgbAt(p.bgra, 1), 0x11111111u);
    ASSERT_TRUE(DecodeBmp(down.data(), down.size(), &p));
    EXPECT_EQ(ArgbAt(p.bgra, 0), 0x11111111u);
    EXPECT_TRUE(p.hasAlpha);
}

TEST(ImageCodec, MalformedFilesAreRefusedWithoutCrashing)
{
    std::vector<uint8_t> png = MakePng(16, 16, [](int x, int y) { return uint32_t(0xFF000000u | x * y); });
    std::vector<uint8_t> bmp = Bmp32(2, 2, {1, 2, 3, 4});
    std::vector<std::vector<uint8_t>> bad;
    bad.push_back({});
    bad.push_back({0x89, 'P', 'N', 'G'});
    // Cuts the file right after the 8-byte signature, inside the IHDR chunk, just after that chunk
    // (8+25 = 33) and in the data beyond; min keeps every cut within the file.
    for (size_t cut : {8u, 20u, 33u, 40u, 60u}) bad.emplace_back(png.begin(), png.begin() + std::min(cut, png.size()));
    bad.emplace_back(png.begin(), png.end() - 12); // no IEND, IDAT cut short
    std::vector<uint8_t> corrupt = png;
    // Starts past the IHDR chunk and stops short of the 12-byte IEND chunk, flipping every seventh
    // byte in between.
    for (size_t i = 41; i < corrupt.size() - 12; i += 7) corrupt[i] ^= 0x5A; // damaged IDAT and CRCs
    bad.push_back(corrupt);
    std::vector<uint8_t> huge = png;
    huge[16] = 0x7F; // width 0x7F000010
    bad.push_back(huge);
    // The file is 70 bytes (a 54-byte header plus 2x2x4 pixel bytes); the cuts fall in the
    // signature, in the info header, one byte short of the pixels, and partway through the pixels.
    for (size_t cut : {2u, 30u, 53u, 60u}) bad.emplace_back(bmp.begin(), bmp.begin() + cut);
    std::vector<uint8_t> compressed = bmp;
    // Offset 30 is the compression field; a nonzero value such as 1 (RLE8) must be refused.
    compressed[30] = 1;
    bad.push_back(compressed);
    std::vector<uint8_t> wide = bmp;
    wide[21] = 0x40; // width far beyond the data
    bad.push_back(wide);
    std::vector<uint8_t> offset = bmp;
    // 0xF0 is 240, far past the end of the 70-byte file.
    offset[10] = 0xF0; // pixel data after the end
    bad.push_back(offset);
    for (size_t i = 0; i < bad.size(); ++i) {
        Picture p;
        EXPECT_FALSE(DecodePicture(bad[i].data(), bad[i].size(), &p)) << "case " << i;
        // A refused file must leave the Picture empty, however far decoding got before it failed.
        EXPECT_TRUE(p.bgra.empty()) << "case " << i;
        EXPECT_EQ(p.width, 0u);
    }
}

TEST(ImageCodec, FuzzEntryAcceptsAnyBytes)
{
    // Every prefix of a valid file, and a valid file with each byte flipped in turn.
    std::vector<uint8_t> png = MakePng(3, 3, [](int x, int y) { return uint32_t(0x7F000000u | x << 8 | y); });
    // Every prefix is tried, from 0 bytes up to the whole file.
    for (size_t n = 0; n <= png.size(); ++n) FuzzPictureDecode(png.data(), n);
    for (size_t i = 0; i < png.size(); ++i) {
        std::vector<uint8_t> f = png;
        f[i] ^= 0xFF;
        FuzzPictureDecode(f.data(), f.size());
    }
    Picture p;
    EXPECT_TRUE(DecodePicture(png.data(), png.size(), &p)); // the untouched file still decodes
}
