// Numbered off-screen images.
#include "platform/offscreen_image.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include "platform/image_codec.h"

namespace {

// Images keyed by number. Creating or decoding into a used number replaces that image.
std::map<int32_t, Picture> Images;

Picture* Find(int32_t number)
{
    auto it = Images.find(number);
    return it == Images.end() ? nullptr : &it->second;
}

// Valid numbers are 1..MaxImageNumber; 0 is reserved as the failure return.
bool ValidNumber(int32_t n) { return n >= 1 && n <= MaxImageNumber; }

} // namespace

// Accepts PNG only, not BMP. On failure the map is untouched.
int32_t DecodeImageFromMemory(int32_t number, const void* data, size_t size)
{
    if (!ValidNumber(number)) return 0;
    Picture p;
    if (!DecodePng(static_cast<const uint8_t*>(data), size, &p)) return 0;
    Images[number] = std::move(p);
    return 1;
}

int32_t CreateImage(int32_t number, int32_t width, int32_t height, int32_t depth, int32_t transparent)
{
    if (width <= 0 || height <= 0 || width > int32_t(PictureMaxSide) || height > int32_t(PictureMaxSide)) return 0;
    if (depth != 24 && depth != 32) return 0;
    // Picks the lowest unused number: with 1, 2 and 4 taken, it gives 3. When every number is
    // taken, the loop ends at MaxImageNumber + 1, which ValidNumber rejects.
    if (number == 0) {
        number = 1;
        while (number <= MaxImageNumber && Images.count(number)) ++number;
    }
    if (!ValidNumber(number)) return 0;
    Picture p;
    p.width = uint32_t(width);
    p.height = uint32_t(height);
    p.hasAlpha = depth == 32;
    // Depth 24 also stores 4 bytes a pixel; only hasAlpha differs. Pixels start as all zero, and
    // the loop below makes alpha 0xFF unless transparent.
    p.bgra.assign(size_t(width) * height * 4, 0);
    if (!transparent)
        for (size_t i = 3; i < p.bgra.size(); i += 4) p.bgra[i] = 0xFF;
    Images[number] = std::move(p);
    return number;
}

void FreeImage(int32_t number) { Images.erase(number); }

int32_t ImageExists(int32_t number) { return Find(number) ? 1 : 0; }

int32_t ImageWidth(int32_t number)
{
    Picture* p = Find(number);
    return p ? int32_t(p->width) : 0;
}

int32_t ImageHeight(int32_t number)
{
    Picture* p = Find(number);
    return p ? int32_t(p->height) : 0;
}

uint8_t* ImagePixels(int32_t number)
{
    Picture* p = Find(number);
    return p ? p->bgra.data() : nullptr;
}

int32_t DrawImage(int32_t source, int32_t destination, int32_t x, int32_t y)
{
    Picture *s = Find(source), *d = Find(destination);
    if (!s || !d) return 0;
    // The copy is clipped to the destination in 64-bit. Source 30 wide at x = -10 into a 100-wide
    // destination gives x0 = 0 and x1 = 20, so source columns 10..29 are copied.
    int64_t x0 = std::max<int64_t>(0, x), y0 = std::max<int64_t>(0, y);
    int64_t x1 = std::min<int64_t>(int64_t(d->width), int64_t(x) + s->width);
    int64_t y1 = std::min<int64_t>(int64_t(d->height), int64_t(y) + s->height);
    if (source == destination) return 1; // drawing an image into itself leaves it as it is at (0, 0)
    for (int64_t row = y0; row < y1; ++row)
        if (x1 > x0)
            std::memcpy(&d->bgra[size_t(row * d->width + x0) * 4], &s->bgra[size_t((row - y) * s->width + (x0 - x)) * 4],
                        size_t(x1 - x0) * 4);
    return 1;
}

int32_t FillImageGradient(int32_t image, int32_t x, int32_t y, int32_t width, int32_t height,
                          const GradientStop* stops, int32_t count)
{
    Picture* p = Find(image);
    if (!p || !stops || count <= 0 || width <= 0 || height <= 0) return 0;
    // Stop positions must not decrease. A NaN position also fails, since its comparison is false.
    for (int32_t i = 1; i < count; ++i)
        if (!(stops[i].position >= stops[i - 1].position)) return 0;
    for (int32_t row = 0; row < height; ++row) {
        int64_t py = int64_t(y) + row;
        if (py < 0 || py >= int64_t(p->height)) continue;
        // Rows are sampled at their centres: height 4 gives t = 0.125, 0.375, 0.625 and 0.875.
        // Rows outside the image are skipped.
        float t = (float(row) + 0.5f) / float(height);
        float c[4]; // a, r, g, b
        auto channels = [](uint32_t argb, float* out) {
            for (int k = 0; k < 4; ++k) out[k] = float((argb >> (24 - 8 * k)) & 0xFF);
        };
        if (t <= stops[0].position) {
            channels(stops[0].argb, c);
        } else if (t >= stops[count - 1].position) {
            channels(stops[count - 1].argb, c);
        } else {
            // Finds the first stop at or after t. One exists because t is below the last position.
            int32_t i = 1;
            while (stops[i].position < t) ++i;
            float a[4], b[4];
            channels(stops[i - 1].argb, a);
            channels(stops[i].argb, b);
            float span = stops[i].position - stops[i - 1].position;
            // Stops at equal positions give span 0, and the later stop's colour is taken.
            float f = span > 0 ? (t - stops[i - 1].position) / span : 1.0f;
            for (int k = 0; k < 4; ++k) c[k] = a[k] + (b[k] - a[k]) * f;
        }
        // The channels are held as a, r, g, b and written reversed, as B, G, R, A bytes.
        uint8_t px[4] = {uint8_t(std::lround(c[3])), uint8_t(std::lround(c[2])), uint8_t(std::lround(c[1])),
                         uint8_t(std::lround(c[0]))};
        for (int64_t col = std::max<int64_t>(0, x); col < std::min<int64_t>(int64_t(p->width), int64_t(x) + width);
             ++col)
            std::memcpy(&p->bgra[size_t(py * p->width + col) * 4], px, 4);
    }
    return 1;
}

// The header must describe 32-bit BI_RGB at the image's width, with a height equal to the image
// height in size; the sign chooses the row order.
int32_t GetImageBits(int32_t image, uint32_t firstLine, uint32_t lines, void* bits, const BITMAPINFOHEADER* header,
                     uint32_t usage)
{
    Picture* p = Find(image);
    if (!p || !bits || !header || header->biSize < 40 || header->biBitCount != 32 ||
        header->biCompression != BI_RGB || header->biWidth != int32_t(p->width) || header->biHeight == 0 ||
        (header->biHeight != int32_t(p->height) && header->biHeight != -int32_t(p->height)))
        return 0;
    bool bottomUp = header->biHeight > 0;
    if (firstLine >= p->height) return 0;
    lines = std::min(lines, p->height - firstLine);
    size_t rowBytes = size_t(p->width) * 4;
    auto* out = static_cast<uint8_t*>(bits);
    for (uint32_t i = 0; i < lines; ++i) {
        // Output row (firstLine + i) in the bitmap's own order.
        uint32_t bitmapRow = firstLine + i;
        // Bottom-up, bitmap row 0 is the image's last row.
        uint32_t imageRow = bottomUp ? p->height - 1 - bitmapRow : bitmapRow;
        std::memcpy(out + size_t(i) * rowBytes, &p->bgra[size_t(imageRow) * rowBytes], rowBytes);
    }
    return int32_t(lines);
}
