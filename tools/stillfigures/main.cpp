// velunar-stillfigures: the clipped-highlight figures of stills of the show (PNG files
// of the display's size, 1280x720). For each still it prints how many pixels of the
// beard have any channel at 255 (and red at 255), how many pixels of the whole
// frame are full white, and how well the face reads at its place.
//
// How well the face reads: the correlation of the face picture's luma with the
// still's at the face's place, both averaged over 8x8 blocks (so that the face's
// drift and ripple of a few pixels count little), over the blocks where the face
// picture is not black. 1 where the face shows as it is, about 0 where something
// unrelated covers it, and 0 for a flat still.
//
// The beard is the white of the beard and moustache in the face picture below the
// nose, eroded by 4 px so the face's drift and ripple keep it on the beard, at the
// face's place on the screen (530, 70). Exit code 0, or 2 when a still is missing,
// unreadable or of another size.
//
// Letters: when the capture's list of the letters at rest lies beside a still
// (STILL.letters: glyph, font cell, screen place and drawn height of each), each
// letter's contrast with what is round it. The font picture's own cell says which
// screen pixels the letter's fill covers: a placed letter is drawn 1:1 across and
// scaled in height, so a screen pixel samples its cell column and the one or two
// cell rows round its centre. The core is the pixels that sample only fill; the
// ring the pixels that sample no fill within 2 px of a pixel that samples some
// (where the glyph has an outline, that outline). The contrast is the WCAG ratio, (L1 + 0.05) / (L2 + 0.05) of
// relative luminance, of the core's median over the ring's mean: robust to where
// the fill's edges fall between pixels, and a dark outline counts for what it does.
//
// Usage: velunar-stillfigures [--font FONT.png] [--each] STILL.png...
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "assets/assets.h"
#include "intro/intro.h"
#include "platform/image_codec.h"
#include "platform/process.h"
#include "tools/common/files.h"
#include "tools/common/tool_command.h"

namespace {

constexpr int NoseBottom = 283;        // first row of the face picture below the nose
constexpr int Erosion = 4;

// The beard's white: light and grey to pale blue (the skin, lips and cap are warmer).
bool BeardWhite(const uint8_t* bgra)
{
    int lo = std::min({bgra[0], bgra[1], bgra[2]}), hi = std::max({bgra[0], bgra[1], bgra[2]});
    return lo >= 128 && hi - lo <= 64 && bgra[0] >= bgra[2];
}

// Screen pixel indices of the beard, or none when the face picture does not decode.
std::vector<size_t> BeardMask()
{
    Picture face;
    std::vector<size_t> mask;
    if (!DecodePng(AssetStart(AssetFace), size_t(AssetLength(AssetFace)), &face)) return mask;
    int w = int(face.width), h = int(face.height);
    auto white = [&](int x, int y) {
        return x >= 0 && y >= NoseBottom && x < w && y < h && BeardWhite(&face.bgra[(size_t(y) * w + x) * 4]);
    };
    for (int y = NoseBottom; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            bool inside = true;
            for (int dy = -Erosion; dy <= Erosion && inside; ++dy)
                for (int dx = -Erosion; dx <= Erosion && inside; ++dx)
                    if (dx * dx + dy * dy <= Erosion * Erosion) inside = white(x + dx, y + dy);
            if (inside) mask.push_back(size_t(FaceY + y) * ScreenWidth + size_t(FaceX + x));
        }
    return mask;
}

constexpr int Block = 8;

double Luma(const uint8_t* bgra) { return 0.114 * bgra[0] + 0.587 * bgra[1] + 0.299 * bgra[2]; }

// The mean luma of each 8x8 block of a picture whose top-left corner lies at (x0, y0) in
// `bgra` of row length `stride`, `w` by `h` pixels (whole blocks only).
std::vector<double> BlockLuma(const std::vector<uint8_t>& bgra, size_t stride, int x0, int y0, int w, int h)
{
    std::vector<double> blocks;
    for (int by = 0; by + Block <= h; by += Block)
        for (int bx = 0; bx + Block <= w; bx += Block) {
            double sum = 0.0;
            for (int y = by; y < by + Block; ++y)
                for (int x = bx; x < bx + Block; ++x) sum += Luma(&bgra[(size_t(y0 + y) * stride + size_t(x0 + x)) * 4]);
            blocks.push_back(sum / (Block * Block));
        }
    return blocks;
}

// Correlation of a and b over the indices in `use`; 0 when either is flat there.
double Correlation(const std::vector<double>& a, const std::vector<double>& b, const std::vector<size_t>& use)
{
    double ma = 0.0, mb = 0.0, ab = 0.0, aa = 0.0, bb = 0.0;
    for (size_t i : use) ma += a[i], mb += b[i];
    ma /= double(use.size() ? use.size() : 1), mb /= double(use.size() ? use.size() : 1);
    for (size_t i : use) ab += (a[i] - ma) * (b[i] - mb), aa += (a[i] - ma) * (a[i] - ma), bb += (b[i] - mb) * (b[i] - mb);
    return aa > 1e-9 && bb > 1e-9 ? ab / std::sqrt(aa * bb) : 0.0;
}

double Percent(size_t part, size_t whole) { return whole ? 100.0 * double(part) / double(whole) : 0.0; }

// Relative luminance of an sRGB colour (B, G, R order), 0..1.
double RelativeLuminance(const uint8_t* bgra)
{
    auto linear = [](uint8_t v) {
        double c = v / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.0722 * linear(bgra[0]) + 0.7152 * linear(bgra[1]) + 0.2126 * linear(bgra[2]);
}

// A letter at rest as the capture lists it.
struct PlacedLetter {
    char glyph = 0;
    int sourceX = 0, sourceY = 0, x = 0, y = 0;
    double heightPercent = 100.0;
};

constexpr int CellWidth = FontCellWidth, CellHeight = FontCellHeight;
constexpr int RingWidth = 2;
constexpr uint8_t FillLevel = 128;  // a cell pixel whose brightest channel reaches this is the glyph's fill

// The capture's letter list: a comment line, then a letter a line. 0 with a message
// when a line is not a letter.
int ReadLetters(const std::string& text, std::vector<PlacedLetter>* letters, std::string* error)
{
    std::istringstream in(text);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        if (line.empty() || line[0] == '#') continue;
        PlacedLetter l;
        std::istringstream fields(line);
        std::string glyph, rest;
        if (!(fields >> glyph >> l.sourceX >> l.sourceY >> l.x >> l.y >> l.heightPercent) || glyph.size() != 1 ||
            (fields >> rest) || l.heightPercent <= 0.0 || l.heightPercent > 1000.0) {
            *error = "line " + std::to_string(number) + " is not a letter (glyph, cell x y, screen x y, height %)";
            return 0;
        }
        l.glyph = glyph[0];
        letters->push_back(l);
    }
    return 1;
}

// The contrast of one letter in `still` (see the top); 0 when it has no core or no
// ring on the screen.
double LetterContrast(const Picture& still, const Picture& font, const PlacedLetter& l)
{
    const double scale = l.heightPercent / 100.0;
    const int height = int(std::ceil(CellHeight * scale));
    auto fill = [&](int cx, int cy) {
        if (cx < 0 || cy < 0 || cx >= CellWidth || cy >= CellHeight) return false;
        int fx = l.sourceX + cx, fy = l.sourceY + cy;
        if (fx >= int(font.width) || fy >= int(font.height)) return false;
        const uint8_t* p = &font.bgra[(size_t(fy) * font.width + size_t(fx)) * 4];
        return std::max({p[0], p[1], p[2]}) >= FillLevel;
    };
    // For each pixel of the letter's box (and the ring's margin): how many of the
    // cell pixels it samples are fill, and how many it samples.
    const int margin = RingWidth, boxW = CellWidth + 2 * margin, boxH = height + 2 * margin;
    std::vector<int> fillSamples(size_t(boxW) * boxH, 0), samples(size_t(boxW) * boxH, 0);
    for (int by = 0; by < boxH; ++by)
        for (int bx = 0; bx < boxW; ++bx) {
            int cx = bx - margin, sy = by - margin;
            double v = (sy + 0.5) / scale - 0.5;
            int r0 = int(std::floor(v)), r1 = v - r0 > 1e-4 ? r0 + 1 : r0;
            for (int cy = r0; cy <= r1; ++cy) {
                ++samples[size_t(by) * boxW + bx];
                if (fill(cx, cy)) ++fillSamples[size_t(by) * boxW + bx];
            }
        }
    std::vector<double> core, ring;
    for (int by = 0; by < boxH; ++by)
        for (int bx = 0; bx < boxW; ++bx) {
            int sx = l.x - margin + bx, sy = l.y - margin + by;
            if (sx < 0 || sy < 0 || sx >= int(still.width) || sy >= int(still.height)) continue;
            const double lum = RelativeLuminance(&still.bgra[(size_t(sy) * still.width + size_t(sx)) * 4]);
            const size_t i = size_t(by) * boxW + bx;
            if (fillSamples[i] == samples[i]) core.push_back(lum);
            if (fillSamples[i] != 0) continue;
            bool near = false;
            for (int dy = -RingWidth; dy <= RingWidth && !near; ++dy)
                for (int dx = -RingWidth; dx <= RingWidth && !near; ++dx) {
                    int nx = bx + dx, ny = by + dy;
                    near = nx >= 0 && ny >= 0 && nx < boxW && ny < boxH && fillSamples[size_t(ny) * boxW + nx] > 0;
                }
            if (near) ring.push_back(lum);
        }
    if (core.empty() || ring.empty()) return 0.0;
    std::nth_element(core.begin(), core.begin() + core.size() / 2, core.end());
    double ringMean = 0.0;
    for (double v : ring) ringMean += v;
    ringMean /= double(ring.size());
    return (core[core.size() / 2] + 0.05) / (ringMean + 0.05);
}

// The letters' contrast of a still whose letter list lies beside it. 0 when the list
// is there but unreadable.
int PrintLetterFigures(const std::string& still, const Picture& picture, const Picture& font, bool each)
{
    const std::string list = (still.size() > 4 && still.compare(still.size() - 4, 4, ".png") == 0
                                  ? still.substr(0, still.size() - 4)
                                  : still) + ".letters";
    std::vector<uint8_t> bytes;
    std::string error;
    if (access(list.c_str(), F_OK) != 0) return 1;  // no list: no letter figures
    std::vector<PlacedLetter> letters;
    if (!ReadWholeFile(list, TextFileLimit, &bytes, &error) ||
        !ReadLetters(std::string(bytes.begin(), bytes.end()), &letters, &error)) {
        std::printf("    letters: cannot read %s: %s\n", list.c_str(), error.c_str());
        return 0;
    }
    std::vector<double> ratios;
    const PlacedLetter* lowest = nullptr;
    double lowestRatio = 0.0;
    for (const PlacedLetter& l : letters) {
        double r = LetterContrast(picture, font, l);
        if (r <= 0.0) continue;
        if (each) std::printf("    %c at %d,%d: %.2f\n", l.glyph, l.x, l.y, r);
        if (!lowest || r < lowestRatio) lowest = &l, lowestRatio = r;
        ratios.push_back(r);
    }
    if (ratios.empty()) {
        std::printf("    letters: none at rest\n");
        return 1;
    }
    std::sort(ratios.begin(), ratios.end());
    size_t under3 = size_t(std::lower_bound(ratios.begin(), ratios.end(), 3.0) - ratios.begin());
    std::printf("    letters %zu: contrast median %.2f, lowest %.2f (%c at %d,%d), under 3:1 %zu\n", ratios.size(),
                ratios[ratios.size() / 2], lowestRatio, lowest->glyph, lowest->x, lowest->y, under3);
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    InitProcess();
    CLI::App app("Prints the clipped-highlight figures of stills of the show (PNG files of 1280x720): the share\n"
                 "of the beard's pixels with a channel (and red) at 255, the full-white pixels of the frame, how\n"
                 "well the face reads, and, where the capture's STILL.letters lies beside a still, the contrast\n"
                 "of the letters at rest with what is round them.",
                 "velunar-stillfigures");
    app.footer("Exit codes: 0, or 2 when a still is missing, unreadable or of another size, or a bad command line.");
    std::vector<std::string> stills;
    std::string fontFile;
    bool each = false;
    app.add_option("--font", fontFile, "the font picture the stills were drawn with (default: this build's)");
    app.add_flag("--each", each, "every letter's contrast, one line each");
    app.add_option("STILL.png", stills, "the stills")->required();
    if (int code = ReadToolCommand(&app, argc, argv); code >= 0) return code;
    std::vector<size_t> beard = BeardMask();
    Picture face;
    std::vector<double> faceBlocks;
    std::vector<size_t> faceUse;  // the blocks where the face picture is not black
    if (DecodePng(AssetStart(AssetFace), size_t(AssetLength(AssetFace)), &face)) {
        const int w = std::min(int(face.width), ScreenWidth - FaceX), h = std::min(int(face.height), ScreenHeight - FaceY);
        faceBlocks = BlockLuma(face.bgra, face.width, 0, 0, w, h);
        for (size_t i = 0; i < faceBlocks.size(); ++i)
            if (faceBlocks[i] >= 16.0) faceUse.push_back(i);
    }
    if (beard.empty() || faceUse.empty()) {
        std::fprintf(stderr, "velunar-stillfigures: the face picture does not decode\n");
        return 2;
    }
    Picture font;
    std::vector<uint8_t> fontBytes;
    std::string fontError;
    if (!fontFile.empty() && !ReadWholeFile(fontFile, PictureFileLimit, &fontBytes, &fontError)) {
        std::fprintf(stderr, "velunar-stillfigures: cannot read the font picture: %s\n", fontError.c_str());
        return 2;
    }
    if (fontFile.empty()) fontBytes.assign(AssetStart(AssetFont), AssetStart(AssetFont) + AssetLength(AssetFont));
    if (!DecodePng(fontBytes.data(), fontBytes.size(), &font)) {
        std::fprintf(stderr, "velunar-stillfigures: the font picture %s does not decode\n",
                     fontFile.empty() ? "of this build" : ("'" + fontFile + "'").c_str());
        return 2;
    }
    std::printf("%-28s %8s %12s %12s %12s %8s\n", "still", "beard px", "any at 255", "red at 255", "white px", "face r");
    int result = 0;
    for (const std::string& name : stills) {
        std::vector<uint8_t> bytes;
        std::string error;
        Picture still;
        if (!ReadWholeFile(name, PictureFileLimit, &bytes, &error)) {
            std::printf("%-28s cannot read: %s\n", name.c_str(), error.c_str());
            result = 2;
            continue;
        }
        if (bytes.empty() || !DecodePng(bytes.data(), bytes.size(), &still) || still.width != uint32_t(ScreenWidth) ||
            still.height != uint32_t(ScreenHeight)) {
            std::printf("%-28s not a %dx%d PNG picture\n", name.c_str(), ScreenWidth, ScreenHeight);
            result = 2;
            continue;
        }
        size_t clipped = 0, red = 0, white = 0;
        for (size_t p : beard) {
            const uint8_t* c = &still.bgra[p * 4];
            if (std::max({c[0], c[1], c[2]}) == 255) ++clipped;
            if (c[2] == 255) ++red;
        }
        for (size_t p = 0; p < size_t(ScreenWidth) * ScreenHeight; ++p) {
            const uint8_t* c = &still.bgra[p * 4];
            if (std::min({c[0], c[1], c[2]}) == 255) ++white;
        }
        const int w = std::min(int(face.width), ScreenWidth - FaceX), h = std::min(int(face.height), ScreenHeight - FaceY);
        const double faceR = Correlation(faceBlocks, BlockLuma(still.bgra, ScreenWidth, FaceX, FaceY, w, h), faceUse);
        std::printf("%-28s %8zu %11.1f%% %11.1f%% %12zu %8.2f\n", name.c_str(), beard.size(), Percent(clipped, beard.size()),
                    Percent(red, beard.size()), white, faceR);
        if (!PrintLetterFigures(name, still, font, each)) result = 2;
    }
    return result;
}
