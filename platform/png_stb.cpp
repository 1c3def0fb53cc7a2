// PNG through stb_image / stb_image_write (header-only), built with the web and
// Windows backends: libpng and zlib are not built for WebAssembly or mingw here. The
// header is read by hand: stb_image does not say whether a truecolour file
// has a tRNS chunk, and alpha must mean the same as with libpng.
#include "platform/image_codec.h"

#include <cstring>

#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_MAX_DIMENSIONS PictureMaxSide
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>
#define STBI_WRITE_NO_STDIO
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace {

uint32_t Be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

void AppendBytes(void* context, void* data, int size)
{
    auto* out = static_cast<std::vector<uint8_t>*>(context);
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    out->insert(out->end(), bytes, bytes + size);
}

} // namespace

bool ReadPngHeader(const uint8_t* data, size_t size, uint32_t* width, uint32_t* height, bool* hasAlpha)
{
    if (PictureKindOf(data, size) != PICTURE_PNG || size < 33) return false;
    // IHDR first: length 13, then width, height, depth, colour type.
    if (Be32(data + 8) != 13 || std::memcmp(data + 12, "IHDR", 4) != 0) return false;
    uint32_t w = Be32(data + 16), h = Be32(data + 20);
    uint32_t depth = data[24], colour = data[25];
    if (w == 0 || h == 0 || w > PictureMaxSide || h > PictureMaxSide) return false;
    bool validDepth = depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    if (!validDepth || colour == 1 || colour == 5 || colour > 6) return false;
    bool alpha = (colour & 4) != 0;
    // Any tRNS chunk before the image data gives alpha too.
    size_t at = 33;
    while (at + 8 <= size) {
        uint32_t length = Be32(data + at);
        if (std::memcmp(data + at + 4, "IDAT", 4) == 0) break;
        if (std::memcmp(data + at + 4, "tRNS", 4) == 0) alpha = true;
        if (length > size - at - 8 || size - at - 8 - length < 4) return false;
        at += 12 + size_t(length);
    }
    *width = w;
    *height = h;
    *hasAlpha = alpha;
    return true;
}

bool DecodePng(const uint8_t* data, size_t size, Picture* out)
{
    *out = Picture{};
    uint32_t w = 0, h = 0;
    bool alpha = false;
    if (!ReadPngHeader(data, size, &w, &h, &alpha) || size > size_t(INT32_MAX)) return false;
    int x = 0, y = 0, channels = 0;
    stbi_uc* rgba = stbi_load_from_memory(data, int(size), &x, &y, &channels, 4);
    if (!rgba) return false;
    if (uint32_t(x) != w || uint32_t(y) != h) {
        stbi_image_free(rgba);
        return false;
    }
    out->bgra.resize(size_t(w) * h * 4);
    for (size_t i = 0; i < size_t(w) * h; ++i) {
        out->bgra[i * 4 + 0] = rgba[i * 4 + 2];
        out->bgra[i * 4 + 1] = rgba[i * 4 + 1];
        out->bgra[i * 4 + 2] = rgba[i * 4 + 0];
        out->bgra[i * 4 + 3] = alpha ? rgba[i * 4 + 3] : 0xFF;
    }
    stbi_image_free(rgba);
    out->width = w;
    out->height = h;
    out->hasAlpha = alpha;
    return true;
}

bool EncodePng(const Picture& p, bool withAlpha, std::vector<uint8_t>* out)
{
    out->clear();
    if (p.width == 0 || p.height == 0 || p.bgra.size() != size_t(p.width) * p.height * 4) return false;
    int channels = withAlpha ? 4 : 3;
    std::vector<uint8_t> rows(size_t(p.width) * p.height * channels);
    for (size_t i = 0; i < size_t(p.width) * p.height; ++i) {
        rows[i * channels + 0] = p.bgra[i * 4 + 2];
        rows[i * channels + 1] = p.bgra[i * 4 + 1];
        rows[i * channels + 2] = p.bgra[i * 4 + 0];
        if (withAlpha) rows[i * channels + 3] = p.bgra[i * 4 + 3];
    }
    if (!stbi_write_png_to_func(AppendBytes, out, int(p.width), int(p.height), channels, rows.data(),
                                int(p.width) * channels)) {
        out->clear();
        return false;
    }
    return true;
}
