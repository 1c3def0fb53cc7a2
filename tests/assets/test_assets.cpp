// The embedded pictures, the greetings text and the asset blob's layout.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "assets/assets.h"
#include "assets/greetings.h"

namespace {

// A PNG decoded with libpng: its header fields and its pixels as 8-bit RGB.
struct Picture {
    int ok = 0;
    int width = 0, height = 0, bitDepth = 0, colorType = -1;
    std::vector<unsigned char> rgb;

    const unsigned char* At(int x, int y) const { return &rgb[(size_t(y) * width + x) * 3]; }
    int Brightest(int x, int y) const { const unsigned char* p = At(x, y); return std::max({p[0], p[1], p[2]}); }
    bool Black(int x, int y) const { const unsigned char* p = At(x, y); return p[0] == 0 && p[1] == 0 && p[2] == 0; }
};

struct MemoryReader {
    const unsigned char* data;
    size_t size, pos;
};

void ReadFromMemory(png_structp png, png_bytep out, png_size_t count)
{
    auto* r = static_cast<MemoryReader*>(png_get_io_ptr(png));
    if (count > r->size - r->pos) png_error(png, "read past the end of the data");
    std::memcpy(out, r->data + r->pos, count);
    r->pos += count;
}

Picture Decode(const unsigned char* data, int size)
{
    Picture pic;
    if (!data || size < 8 || png_sig_cmp(data, 0, 8) != 0) return pic;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) { png_destroy_read_struct(&png, nullptr, nullptr); return pic; }
    MemoryReader reader{data, size_t(size), 0};
    std::vector<png_bytep> rows;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return Picture{};
    }
    png_set_read_fn(png, &reader, ReadFromMemory);
    png_read_info(png, info);
    pic.width = int(png_get_image_width(png, info));
    pic.height = int(png_get_image_height(png, info));
    pic.bitDepth = png_get_bit_depth(png, info);
    pic.colorType = png_get_color_type(png, info);
    // Everything to 8-bit RGB, no alpha.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_strip_alpha(png);
    png_set_gray_to_rgb(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != size_t(pic.width) * 3) png_error(png, "unexpected row size");
    pic.rgb.resize(size_t(pic.width) * pic.height * 3);
    for (int y = 0; y < pic.height; ++y) rows.push_back(&pic.rgb[size_t(y) * pic.width * 3]);
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    pic.ok = 1;
    return pic;
}

Picture DecodeAsset(AssetId id) { return Decode(AssetStart(id), AssetLength(id)); }

std::vector<char> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

// A catalogue file: made at build time when the build tree holds it, else from the
// source folder (empty when neither has it).
std::vector<char> ReadAssetFile(const std::string& name)
{
    std::ifstream generated(VELUNAR_GENERATED_ASSET_DIR "/" + name, std::ios::binary);
    if (generated) return std::vector<char>(std::istreambuf_iterator<char>(generated), {});
    return ReadFile(VELUNAR_ASSET_DIR "/" + name);
}

struct PictureEntry {
    AssetId id;
    const char* file;
    int width, height, colorType;
    int blackBottom;  // 1 when the bottom corners are background too
};

const PictureEntry Pictures[] = {
    {AssetGlow, "glow.png", 32, 32, PNG_COLOR_TYPE_RGB, 1},
    {AssetFace, "face.png", 319, 500, PNG_COLOR_TYPE_PALETTE, 1},
    {AssetSkyline, "skyline.png", 1280, 173, PNG_COLOR_TYPE_PALETTE, 0},  // snowy ground at the bottom,
    {AssetHand, "hand.png", 282, 272, PNG_COLOR_TYPE_PALETTE, 1},
    {AssetEyes, "eyes.png", 147, 32, PNG_COLOR_TYPE_PALETTE, 1},
    {AssetLogo, "logo.png", 452, 278, PNG_COLOR_TYPE_PALETTE, 1},
    {AssetFont, "font.png", 209, 317, PNG_COLOR_TYPE_PALETTE, 1},
};

TEST(Pictures, DecodeWithTheirSizeAndStorage)
{
    for (const PictureEntry& e : Pictures) {
        SCOPED_TRACE(e.file);
        Picture pic = DecodeAsset(e.id);
        ASSERT_EQ(pic.ok, 1);
        EXPECT_EQ(pic.width, e.width);
        EXPECT_EQ(pic.height, e.height);
        EXPECT_EQ(pic.bitDepth, 8);
        EXPECT_EQ(pic.colorType, e.colorType);
    }
}

TEST(Pictures, BackgroundIsPureBlack)
{
    // The loaders key out opaque black: near-black would show as a dark box.
    for (const PictureEntry& e : Pictures) {
        SCOPED_TRACE(e.file);
        Picture pic = DecodeAsset(e.id);
        ASSERT_EQ(pic.ok, 1);
        EXPECT_TRUE(pic.Black(0, 0));
        EXPECT_TRUE(pic.Black(pic.width - 1, 0));
        if (e.blackBottom) {
            EXPECT_TRUE(pic.Black(0, pic.height - 1));
            EXPECT_TRUE(pic.Black(pic.width - 1, pic.height - 1));
        }
    }
}

TEST(Pictures, GlowIsALightDotInsideABlackRing)
{
    Picture glow = DecodeAsset(AssetGlow);
    ASSERT_EQ(glow.ok, 1);
    for (int i = 0; i < 32; ++i) {
        EXPECT_TRUE(glow.Black(i, 0)) << "top row, x " << i;
        EXPECT_TRUE(glow.Black(i, 31)) << "bottom row, x " << i;
        EXPECT_TRUE(glow.Black(0, i)) << "left column, y " << i;
        EXPECT_TRUE(glow.Black(31, i)) << "right column, y " << i;
    }
    // A small hot core and a wide falloff that dies out smoothly: brightness never
    // rises going outward from the centre, and it still glows half way out.
    // The core is pixel (15, 15).
    EXPECT_GE(glow.Brightest(15, 15), 230);
    for (int x = 16; x < 31; ++x) EXPECT_LE(glow.Brightest(x, 15), glow.Brightest(x - 1, 15)) << "x " << x;
    EXPECT_GT(glow.Brightest(25, 15), 0) << "the falloff reaches wide";
    // Twenty dots are added over each other: even stacked on one spot they may turn
    // white (every channel at 255) only in the core, and the light is warm throughout
    // (red >= green >= blue), so the stack is an amber haze with sparks, not a white blob.
    int whiteWhenStacked = 0, cold = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const unsigned char* p = glow.At(x, y);
            if (20 * std::min({p[0], p[1], p[2]}) >= 255) ++whiteWhenStacked;
            if (p[0] < p[1] || p[1] < p[2]) ++cold;
        }
    EXPECT_EQ(cold, 0) << "pixels not warm";
    EXPECT_GT(whiteWhenStacked, 0) << "a hot core";
    EXPECT_LE(whiteWhenStacked, 24) << "only the core turns white";
    // The dots swirl over the face, each up to 160 px across: where a few of them meet on
    // the beard, their halos and falloff must stay under full scale. Next to the core the
    // halo is at most a quarter of the core's red, and all the red a dot adds outside its
    // core is at most about twelve full-scale texels' worth.
    int redOutsideCore = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            if (x != 15 || y != 15) redOutsideCore += glow.At(x, y)[0];
    for (auto [x, y] : {std::pair{14, 15}, {16, 15}, {15, 14}, {15, 16}})
        EXPECT_LE(4 * glow.At(x, y)[0], glow.At(15, 15)[0]) << "halo next to the core at " << x << "," << y;
    EXPECT_LE(redOutsideCore, 3200) << "the light outside the core";
}

TEST(Pictures, EyesGlowWhereTheFaceHasItsEyes)
{
    // The eyes sprite lies at (593, 277) on screen and the face at (530, 70), so the
    // pupils of both pictures meet at (32, 17) and (115, 17) of the sprite.
    Picture eyes = DecodeAsset(AssetEyes);
    Picture face = DecodeAsset(AssetFace);
    ASSERT_EQ(eyes.ok, 1);
    ASSERT_EQ(face.ok, 1);
    for (int cx : {32, 115}) {
        SCOPED_TRACE(cx);
        // the white-hot core of this half is centred on the pupil
        int sumX = 0, sumY = 0, count = 0;
        for (int y = 0; y < eyes.height; ++y)
            for (int x = cx - 30; x <= cx + 30; ++x)
                if (eyes.Brightest(x, y) >= 220) { sumX += x; sumY += y; ++count; }
        ASSERT_GT(count, 0);
        EXPECT_NEAR(double(sumX) / count, cx, 3);
        EXPECT_NEAR(double(sumY) / count, 17, 3);
        const unsigned char* halo = eyes.At(cx - 12, 17);
        EXPECT_GT(halo[0], 2 * halo[2]) << "the glow is red";
        // the face shows the white of an eye around the same point
        int white = 0;
        for (int y = 207; y < 207 + 32; ++y)
            for (int x = cx + 63 - 15; x <= cx + 63 + 15; ++x)
                if (std::min({face.At(x, y)[0], face.At(x, y)[1], face.At(x, y)[2]}) >= 220) ++white;
        EXPECT_GT(white, 100) << "the face has an eye there";
    }
}

TEST(Pictures, FontGridHoldsReadableGlyphs)
{
    Picture font = DecodeAsset(AssetFont);
    ASSERT_EQ(font.ok, 1);
    const int cellW = 21, cellH = 53;
    ASSERT_EQ(font.width, 10 * cellW - 1);
    ASSERT_EQ(font.height, 6 * cellH - 1);  // the last row is one pixel short as well

    auto litInCell = [&](int cell, int y0, int y1) {
        int lit = 0;
        int cx = (cell % 10) * cellW, cy = (cell / 10) * cellH;
        for (int y = cy + y0; y < cy + y1; ++y)
            for (int x = cx; x < std::min(cx + cellW, font.width); ++x)
                if (y < font.height && font.Brightest(x, y) >= 160) ++lit;
        return lit;
    };
    for (int cell = 0; cell < 60; ++cell) {
        SCOPED_TRACE("cell " + std::to_string(cell));
        int cx = (cell % 10) * cellW, cy = (cell / 10) * cellH;
        int right = std::min(cx + cellW, font.width) - 1;
        int bottom = std::min(cy + cellH, font.height) - 1;
        // pure black around each glyph, or the colour key leaves a box
        EXPECT_TRUE(font.Black(cx, cy));
        EXPECT_TRUE(font.Black(right, cy));
        EXPECT_TRUE(font.Black(cx, bottom));
        EXPECT_TRUE(font.Black(right, bottom));
        EXPECT_GT(litInCell(cell, 0, cellH), 0) << "every cell holds a glyph (cell 0 an emblem)";
        // Letters sit 20 pixels apart: ink in columns 1..18 only keeps a two-pixel gap
        // between neighbours. Where the ink meets the background it is the glyph's dark
        // outline, which keeps it readable over bright boxes and other letters.
        int outside = 0, brightRim = 0;
        for (int y = cy; y <= bottom; ++y)
            for (int x = cx; x <= right; ++x) {
                if (font.Black(x, y)) continue;
                if (x - cx < 1 || x - cx > 18) ++outside;
                bool rim = (x > cx && font.Black(x - 1, y)) || (x < right && font.Black(x + 1, y)) ||
                           (y > cy && font.Black(x, y - 1)) || (y < bottom && font.Black(x, y + 1));
                if (rim && font.Brightest(x, y) > 100) ++brightRim;
            }
        EXPECT_EQ(outside, 0) << "pixels outside columns 1..18";
        EXPECT_EQ(brightRim, 0) << "bright pixels at the glyph's edge";
    }
    EXPECT_GT(litInCell('A' - 32, 0, cellH), 150) << "'A' is a bold glyph";
    EXPECT_GT(litInCell('W' - 32, 0, cellH), 150);
    // '#' is drawn as an apostrophe: a stroke in the upper part of the cell only.
    EXPECT_GT(litInCell('#' - 32, 0, cellH / 2), 10);
    EXPECT_EQ(litInCell('#' - 32, cellH / 2, cellH), 0);
}

TEST(Pictures, SkylineSkyIsNotDithered)
{
    // The sky fades out through the palette's alpha: at 1:1 a pattern of keyed-out
    // black pixels among sky pixels shows as dots.
    Picture sky = DecodeAsset(AssetSkyline);
    ASSERT_EQ(sky.ok, 1);
    int changes = 0;
    for (int y = 0; y < sky.height; ++y)
        for (int x = 1; x < sky.width; ++x) changes += sky.Black(x, y) != sky.Black(x - 1, y);
    EXPECT_LE(changes, 200) << "changes between keyed-out black and lit pixels along the rows";
}

TEST(Greetings, TextKeepsItsShape)
{
    const std::string allowed = " !#()*+,-./:?0123456789"
                                "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    ASSERT_EQ(GreetingLineCount, 133);
    int blank = 0;
    for (int i = 0; i < GreetingLineCount; ++i) {
        ASSERT_NE(GreetingLines[i], nullptr) << "line " << i;
        std::string line = GreetingLines[i];
        EXPECT_GE(line.size(), 1u) << "line " << i << " is empty";
        EXPECT_LE(line.size(), 43u) << "line " << i << " is longer than 43: \"" << line << "\"";
        if (line == " ") ++blank;
        for (char c : line)
            EXPECT_NE(allowed.find(c), std::string::npos)
                << "line " << i << " holds '" << c << "' (use '#' for an apostrophe): \"" << line << "\"";
    }
    EXPECT_EQ(blank, 19) << "lines that are a single space";
    for (int page = 0; page < GreetingLineCount / 7; ++page) {
        int letters = 0;
        for (int i = page * 7; i < page * 7 + 7; ++i)
            for (const char* p = GreetingLines[i]; *p; ++p) letters += *p != ' ';
        EXPECT_LE(letters, 218) << "page " << page << " holds " << letters << " letters";
    }
    EXPECT_EQ(GreetingLineCount % 7, 0) << "whole pages of seven lines";
}

TEST(Greetings, TableMatchesTheTextFile)
{
    std::vector<char> bytes = ReadFile(VELUNAR_ASSET_DIR "/greetings.txt");
    ASSERT_FALSE(bytes.empty());
    std::vector<std::string> lines;
    std::string current;
    for (char c : bytes) {
        if (c == '\n') { lines.push_back(current); current.clear(); }
        else current += c;
    }
    if (!current.empty()) lines.push_back(current);
    ASSERT_EQ(lines.size(), size_t(GreetingLineCount));
    for (int i = 0; i < GreetingLineCount; ++i) EXPECT_EQ(lines[i], GreetingLines[i]) << "line " << i;
}

TEST(AssetBlob, AssetsFollowEachOtherInCatalogueOrder)
{
    const char* files[AssetCount] = {"glow.png", "face.png", "skyline.png", "hand.png", "eyes.png",
                                     "logo.png", "font.png", "effect1.bin", "effect2.bin", "tune.bin",
                                     "desktop/velunar.png"};
    for (int id = 0; id < AssetCount; ++id) {
        SCOPED_TRACE(files[id]);
        ASSERT_NE(AssetStart(id), nullptr);
        if (id + 1 < AssetCount) {
            EXPECT_EQ(AssetStart(id) + AssetLength(id), AssetStart(id + 1)) << "directly after the previous";
        }
        // Each asset is its file, byte for byte.
        std::vector<char> file = ReadAssetFile(files[id]);
        ASSERT_FALSE(file.empty());
        ASSERT_EQ(AssetLength(id), int(file.size()));
        EXPECT_EQ(std::memcmp(AssetStart(id), file.data(), file.size()), 0);
    }
}

TEST(AssetBlob, UnknownIdsGiveNothing)
{
    for (int id : {-1, int(AssetCount), 1000}) {
        EXPECT_EQ(AssetStart(id), nullptr) << id;
        EXPECT_EQ(AssetLength(id), 0) << id;
    }
}

} // namespace
