// Picture kinds, headers and the uncompressed BMP; PNG itself is in the PNG
// decoder's file (platform/png_libpng.cpp, or platform/png_stb.cpp in the browser and on Windows).
#include "platform/image_codec.h"

#include <cstring>

#include "platform/byte_order.h"

namespace {

// --- BMP -------------------------------------------------------------------------

struct BmpHeader {
    // offBits is where pixel rows start in the file, and height is stored as a positive count.
    // topDown records whether the file's height was negative.
    uint32_t offBits, width, height, bitCount;
    bool topDown;
};

// Requires at least 54 bytes, a 14-byte file header plus a 40-byte info header, and accepts only
// uncompressed 24- or 32-bit data. INT32_MIN is refused because its negation overflows.
bool ReadBmpHeader(const uint8_t* d, size_t size, BmpHeader* h)
{
    if (!d || size < 54 || d[0] != 'B' || d[1] != 'M') return false;
    uint32_t offBits = ReadLe32(d + 10), infoSize = ReadLe32(d + 14);
    int32_t width = int32_t(ReadLe32(d + 18)), height = int32_t(ReadLe32(d + 22));
    uint32_t planes = ReadLe16(d + 26), bits = ReadLe16(d + 28), compression = ReadLe32(d + 30);
    if (infoSize < 40 || planes != 1 || compression != 0 || (bits != 32 && bits != 24)) return false;
    if (width <= 0 || height == 0 || height == INT32_MIN) return false;
    uint32_t w = uint32_t(width), hh = uint32_t(height < 0 ? -height : height);
    if (w > PictureMaxSide || hh > PictureMaxSide) return false;
    // Rows are padded to 4 bytes: width 3 at 24 bits is 9 bytes, rounded up to 12. The product is
    // 64-bit, so the size check below cannot wrap.
    uint64_t rowBytes = (uint64_t(w) * bits / 8 + 3) / 4 * 4;
    // Pixel data must start after both headers, and every row must fit between offBits and the end
    // of the data.
    if (offBits < 14 + infoSize || offBits > size || rowBytes * hh > size - offBits) return false;
    *h = BmpHeader{offBits, w, hh, bits, height < 0};
    return true;
}

} // namespace

// A BMP is recognised by its first two bytes alone; ReadBmpHeader does the real checking.
PictureFileKind PictureKindOf(const uint8_t* data, size_t size)
{
    static const uint8_t PngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (data && size >= 8 && std::memcmp(data, PngSignature, 8) == 0) return PICTURE_PNG;
    if (data && size >= 2 && data[0] == 'B' && data[1] == 'M') return PICTURE_BMP;
    return PICTURE_UNKNOWN;
}

// The outputs are written only on success, and each pointer may be null. For a BMP, alpha is
// reported for 32-bit files only.
bool ReadPictureHeader(const uint8_t* data, size_t size, PictureFileKind* kind, uint32_t* width, uint32_t* height,
                       bool* hasAlpha)
{
    PictureFileKind k = PictureKindOf(data, size);
    uint32_t w = 0, h = 0;
    bool alpha = false;
    if (k == PICTURE_PNG) {
        if (!ReadPngHeader(data, size, &w, &h, &alpha)) return false;
    } else if (k == PICTURE_BMP) {
        BmpHeader b{};
        if (!ReadBmpHeader(data, size, &b)) return false;
        w = b.width;
        h = b.height;
        alpha = b.bitCount == 32;
    } else {
        return false;
    }
    if (kind) *kind = k;
    if (width) *width = w;
    if (height) *height = h;
    if (hasAlpha) *hasAlpha = alpha;
    return true;
}

// Clears out first, so a failed header leaves it empty. 32-bit rows are copied byte for byte,
// their fourth byte included; 24-bit pixels get alpha 0xFF.
bool DecodeBmp(const uint8_t* data, size_t size, Picture* out)
{
    *out = Picture{};
    BmpHeader h{};
    if (!ReadBmpHeader(data, size, &h)) return false;
    size_t rowBytes = (size_t(h.width) * h.bitCount / 8 + 3) / 4 * 4;
    out->bgra.resize(size_t(h.width) * h.height * 4);
    for (uint32_t y = 0; y < h.height; ++y) {
        // Bottom-up files store the bottom row first.
        uint32_t fileRow = h.topDown ? y : h.height - 1 - y;
        // For a bottom-up file of height 4, output row 0 reads file row 3.
        const uint8_t* src = data + h.offBits + fileRow * rowBytes;
        uint8_t* dst = out->bgra.data() + size_t(y) * h.width * 4;
        if (h.bitCount == 32) {
            std::memcpy(dst, src, size_t(h.width) * 4);
        } else {
            for (uint32_t x = 0; x < h.width; ++x) {
                dst[x * 4 + 0] = src[x * 3 + 0];
                dst[x * 4 + 1] = src[x * 3 + 1];
                dst[x * 4 + 2] = src[x * 3 + 2];
                dst[x * 4 + 3] = 0xFF;
            }
        }
    }
    out->width = h.width;
    out->height = h.height;
    out->hasAlpha = h.bitCount == 32;
    return true;
}

bool DecodePicture(const uint8_t* data, size_t size, Picture* out)
{
    switch (PictureKindOf(data, size)) {
    case PICTURE_PNG: return DecodePng(data, size, out);
    case PICTURE_BMP: return DecodeBmp(data, size, out);
    // An unknown kind still clears out, as the decoders do on failure.
    default: *out = Picture{}; return false;
    }
}

// Traps when a successful decode disagrees with the header (size, alpha or pixel byte count), or
// when a failed decode leaves anything in the picture.
int FuzzPictureDecode(const uint8_t* data, size_t size)
{
    uint32_t w = 0, h = 0;
    bool alpha = false;
    bool header = ReadPictureHeader(data, size, nullptr, &w, &h, &alpha);
    Picture p;
    bool decoded = DecodePicture(data, size, &p);
    if (decoded && (!header || p.width != w || p.height != h || p.hasAlpha != alpha ||
                    p.bgra.size() != size_t(w) * h * 4))
        __builtin_trap();
    if (!decoded && (!p.bgra.empty() || p.width || p.height)) __builtin_trap();
    return 0;
}
