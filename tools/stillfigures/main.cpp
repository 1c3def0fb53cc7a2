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
// Usage: velunar-stillfigures STILL.png...
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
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

} // namespace

int main(int argc, char** argv)
{
    InitProcess();
    CLI::App app("Prints the clipped-highlight figures of stills of the show (PNG files of 1280x720): the share\n"
                 "of the beard's pixels with a channel (and red) at 255, and the full-white pixels of the frame.",
                 "velunar-stillfigures");
    app.footer("Exit codes: 0, or 2 when a still is missing, unreadable or of another size, or a bad command line.");
    std::vector<std::string> stills;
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
    }
    return result;
}
