// Textures from files in memory, PNG encoding of surfaces and surface copies.
#include "platform/d3dx_texture.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/gl/d3d9_gl.h"
#include "platform/image_codec.h"

using namespace gl_layer;

namespace {

// Returned when a file's header or pixels can't be read.
constexpr HRESULT D3DXERR_INVALIDDATA = HRESULT(0x88760B59u);

// Only the low 8 bits of a filter choose its kind; D3DX_DEFAULT stands for TRIANGLE.
uint32_t FilterKind(uint32_t filter) { return filter == D3DX_DEFAULT ? D3DX_FILTER_TRIANGLE : (filter & 0xFF); }

// A8R8G8B8 is the only format here that keeps an alpha channel. Pixels for any other format are
// made opaque before they are written or read.
bool HasAlpha(D3DFORMAT f) { return f == D3DFMT_A8R8G8B8; }

// Scales a B,G,R,A picture. NONE copies without scaling (texels outside the source
// are transparent black), POINT takes the nearest texel, the rest interpolate
// linearly between texel centres with clamped edges.
std::vector<uint8_t> ScalePixels(const std::vector<uint8_t>& src, uint32_t sw, uint32_t sh, uint32_t dw, uint32_t dh,
                                 uint32_t filterKind)
{
    // When the sizes are equal, the source is returned unchanged whatever the filter.
    if (sw == dw && sh == dh) return src;
    std::vector<uint8_t> out(size_t(dw) * dh * 4, 0);
    if (filterKind == D3DX_FILTER_NONE) {
        // The overlapping top-left part is copied row by row; the rest stays 0.
        for (uint32_t y = 0; y < std::min(sh, dh); ++y)
            std::memcpy(&out[size_t(y) * dw * 4], &src[size_t(y) * sw * 4], size_t(std::min(sw, dw)) * 4);
        return out;
    }
    // Output texel centres are mapped onto source coordinates. With sw = 4 and dw = 2, fx = 2, so
    // x = 0 samples 0.5 and x = 1 samples 2.5, each halfway between two source texels.
    float fx = float(sw) / float(dw), fy = float(sh) / float(dh);
    for (uint32_t y = 0; y < dh; ++y) {
        float sy = (float(y) + 0.5f) * fy - 0.5f;
        for (uint32_t x = 0; x < dw; ++x) {
            float sx = (float(x) + 0.5f) * fx - 0.5f;
            uint8_t* o = &out[(size_t(y) * dw + x) * 4];
            if (filterKind == D3DX_FILTER_POINT) {
                // Rounded to the nearest texel and clamped into the source.
                uint32_t px = std::min(sw - 1, uint32_t(std::max(0.0f, std::floor(sx + 0.5f))));
                uint32_t py = std::min(sh - 1, uint32_t(std::max(0.0f, std::floor(sy + 0.5f))));
                std::memcpy(o, &src[(size_t(py) * sw + px) * 4], 4);
                continue;
            }
            // Clamping keeps edge samples on the border texels, and x1 and y1 never pass the last
            // column or row.
            float cx = std::clamp(sx, 0.0f, float(sw - 1)), cy = std::clamp(sy, 0.0f, float(sh - 1));
            uint32_t x0 = uint32_t(cx), y0 = uint32_t(cy);
            uint32_t x1 = std::min(x0 + 1, sw - 1), y1 = std::min(y0 + 1, sh - 1);
            float ax = cx - float(x0), ay = cy - float(y0);
            const uint8_t* p00 = &src[(size_t(y0) * sw + x0) * 4];
            const uint8_t* p10 = &src[(size_t(y0) * sw + x1) * 4];
            const uint8_t* p01 = &src[(size_t(y1) * sw + x0) * 4];
            const uint8_t* p11 = &src[(size_t(y1) * sw + x1) * 4];
            for (int c = 0; c < 4; ++c) {
                float top = float(p00[c]) + (float(p10[c]) - float(p00[c])) * ax;
                float bottom = float(p01[c]) + (float(p11[c]) - float(p01[c])) * ax;
                // The blend is rounded to the nearest byte value.
                o[c] = uint8_t(std::lround(top + (bottom - top) * ay));
            }
        }
    }
    return out;
}

// Next mip level: the average of each 2x2 block (edges of odd sizes repeat).
std::vector<uint8_t> BoxHalve(const std::vector<uint8_t>& src, uint32_t w, uint32_t h)
{
    // Each side halves, rounding down but never below 1, so 5x1 gives 2x1. (s + 2) / 4 rounds the
    // average to the nearest value.
    uint32_t nw = std::max(1u, w / 2), nh = std::max(1u, h / 2);
    std::vector<uint8_t> out(size_t(nw) * nh * 4);
    for (uint32_t y = 0; y < nh; ++y)
        for (uint32_t x = 0; x < nw; ++x) {
            // When a side is 1, both indices clamp to 0, so that row or column is averaged with
            // itself.
            uint32_t x0 = std::min(x * 2, w - 1), x1 = std::min(x * 2 + 1, w - 1);
            uint32_t y0 = std::min(y * 2, h - 1), y1 = std::min(y * 2 + 1, h - 1);
            for (int c = 0; c < 4; ++c) {
                uint32_t s = src[(size_t(y0) * w + x0) * 4 + c] + src[(size_t(y0) * w + x1) * 4 + c] +
                             src[(size_t(y1) * w + x0) * 4 + c] + src[(size_t(y1) * w + x1) * 4 + c];
                out[(size_t(y) * nw + x) * 4 + c] = uint8_t((s + 2) / 4);
            }
        }
    return out;
}

void ApplyColourKey(std::vector<uint8_t>& bgra, D3DCOLOR key)
{
    // A key of 0 turns keying off. A match compares all 32 bits, alpha included, and a matching
    // texel becomes transparent black.
    if (key == 0) return;
    for (size_t i = 0; i < bgra.size(); i += 4) {
        // The B,G,R,A bytes are put back together as 0xAARRGGBB so they compare with the key.
        uint32_t argb = uint32_t(bgra[i + 3]) << 24 | uint32_t(bgra[i + 2]) << 16 | uint32_t(bgra[i + 1]) << 8 | bgra[i];
        if (argb == key) std::memset(&bgra[i], 0, 4);
    }
}

void ForceOpaque(std::vector<uint8_t>& bgra)
{
    // Byte 3 of each texel is its alpha.
    for (size_t i = 3; i < bgra.size(); i += 4) bgra[i] = 0xFF;
}

// Uploads a B,G,R,A rectangle into level `level` of a GL texture.
void UploadRect(GLuint texture, uint32_t level, D3DFORMAT format, const RECT& r, const uint8_t* bgra)
{
    UploadTextureRect(texture, level, format, r.left, r.top, uint32_t(r.right - r.left), uint32_t(r.bottom - r.top),
                      bgra);
}

// A managed (or system-memory) texture: its levels are locked and unlocked.
bool Lockable(const Direct3DTexture9* t) { return t && t->pool != D3DPOOL_DEFAULT; }

// Writes a whole level: through a lock of managed textures, into GL otherwise.
void WriteLevel(Direct3DTexture9* t, uint32_t level, std::vector<uint8_t> bgra)
{
    // Formats without alpha are written with alpha forced to 255.
    if (!HasAlpha(t->format)) ForceOpaque(bgra);
    const D3DSURFACE_DESC& d = t->surfaces[level]->desc;
    if (Lockable(t)) {
        t->levelBytes[level] = std::move(bgra); // the whole level: nothing to read back first
        t->UnlockRect(level);
    } else {
        // A default-pool texture has no CPU copy, so the whole level goes straight to its GL
        // texture.
        UploadRect(GL(t).texture, level, t->format, RECT{0, 0, int32_t(d.Width), int32_t(d.Height)}, bgra.data());
    }
}

bool ValidRect(const RECT& r, const D3DSURFACE_DESC& d)
{
    // A valid rectangle is half-open, non-empty and inside the surface: {0, 0, Width, Height} is
    // the largest one allowed.
    return r.left >= 0 && r.top >= 0 && r.right <= int32_t(d.Width) && r.bottom <= int32_t(d.Height) &&
           r.left < r.right && r.top < r.bottom;
}

std::vector<uint8_t> CropPixels(const std::vector<uint8_t>& all, uint32_t width, const RECT& r)
{
    // The caller must pass a valid rectangle, because the rows are copied without any bounds
    // checks.
    uint32_t w = uint32_t(r.right - r.left), h = uint32_t(r.bottom - r.top);
    std::vector<uint8_t> out(size_t(w) * h * 4);
    for (uint32_t y = 0; y < h; ++y)
        std::memcpy(&out[size_t(y) * w * 4], &all[(size_t(r.top + y) * width + r.left) * 4], size_t(w) * 4);
    return out;
}

uint32_t RoundUpPow2(uint32_t v)
{
    uint32_t p = 1;
    while (p < v && p < (1u << 31)) p <<= 1;
    return p;
}

} // namespace

std::vector<uint8_t> SurfacePixels(Direct3DSurface9* s)
{
    // Lockable textures answer from their CPU copy, while others are read back from the GL. Either
    // way, formats without alpha come back opaque.
    if (!s) return {};
    Direct3DTexture9* t = s->container;
    if (Lockable(t)) {
        std::vector<uint8_t> out = t->LevelPixels(s->level);
        if (!HasAlpha(t->format)) ForceOpaque(out);
        return out;
    }
    std::vector<uint8_t> out = ReadSurfacePixels(s);
    if (!HasAlpha(s->desc.Format)) ForceOpaque(out);
    return out;
}

HRESULT D3DXCreateTexture(Direct3DDevice9* device, uint32_t width, uint32_t height, uint32_t mipLevels, uint32_t usage,
                          D3DFORMAT format, D3DPOOL pool, Direct3DTexture9** texture)
{
    if (!device || !texture) return D3DERR_INVALIDCALL;
    // A side of 0 is 1 texel long.
    if (width == 0) width = 1;
    if (height == 0) height = 1;
    if (width == D3DX_DEFAULT) width = 256;
    if (height == D3DX_DEFAULT) height = 256;
    if (mipLevels == D3DX_DEFAULT) mipLevels = 0;
    return device->CreateTexture(width, height, mipLevels, usage, format, pool, texture);
}

HRESULT D3DXGetImageInfoFromFileInMemory(const void* data, uint32_t size, D3DXIMAGE_INFO* info)
{
    // Only the header is read; the pixels are not decoded.
    if (!data || size == 0 || !info) return D3DERR_INVALIDCALL;
    PictureFileKind kind = PICTURE_UNKNOWN;
    uint32_t w = 0, h = 0;
    bool alpha = false;
    if (!ReadPictureHeader(static_cast<const uint8_t*>(data), size, &kind, &w, &h, &alpha)) return D3DXERR_INVALIDDATA;
    *info = D3DXIMAGE_INFO{w, h, 1, 1, alpha ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8, D3DRTYPE_TEXTURE,
                           kind == PICTURE_PNG ? D3DXIFF_PNG : D3DXIFF_BMP};
    return D3D_OK;
}

HRESULT D3DXCreateTextureFromFileInMemoryEx(Direct3DDevice9* device, const void* data, uint32_t size, uint32_t width,
                                            uint32_t height, uint32_t mipLevels, uint32_t usage, D3DFORMAT format,
                                            D3DPOOL pool, uint32_t filter, uint32_t mipFilter, D3DCOLOR colorKey,
                                            D3DXIMAGE_INFO* srcInfo, PALETTEENTRY* palette,
                                            Direct3DTexture9** texture)
{
    if (!device || !data || size == 0 || !texture) return D3DERR_INVALIDCALL;
    *texture = nullptr;
    Picture pic;
    if (!DecodePicture(static_cast<const uint8_t*>(data), size, &pic)) return D3DXERR_INVALIDDATA;
    PictureFileKind kind = PictureKindOf(static_cast<const uint8_t*>(data), size);
    // Decoded pictures are B,G,R,A with 4 bytes per texel. The file is reported as A8R8G8B8 only
    // if it has alpha.
    D3DFORMAT fileFormat = pic.hasAlpha ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8;
    if (srcInfo)
        *srcInfo = D3DXIMAGE_INFO{pic.width, pic.height, 1, 1, fileFormat, D3DRTYPE_TEXTURE,
                                  kind == PICTURE_PNG ? D3DXIFF_PNG : D3DXIFF_BMP};

    // Zero or DEFAULT rounds up to a power of two, so a 300x200 file gets a 512x256 texture.
    // NONPOW2 and FROM_FILE keep the file's size, and any other value is used as given.
    auto side = [](uint32_t asked, uint32_t file) {
        if (asked == 0 || asked == D3DX_DEFAULT) return RoundUpPow2(file);
        if (asked == D3DX_DEFAULT_NONPOW2 || asked == D3DX_FROM_FILE) return file;
        return asked;
    };
    uint32_t w = side(width, pic.width), h = side(height, pic.height);
    if (format == D3DFMT_UNKNOWN || format == D3DFMT_FROM_FILE) format = fileFormat;
    // DEFAULT becomes 0 and FROM_FILE becomes 1; any other count passes through.
    uint32_t levels = mipLevels == D3DX_DEFAULT ? 0 : mipLevels == D3DX_FROM_FILE ? 1 : mipLevels;

    Direct3DTexture9* t = nullptr;
    HRESULT hr = device->CreateTexture(w, h, levels, usage, format, pool, &t);
    if (Failed(hr)) return hr;

    // Keying happens before scaling, so keyed texels blend into their neighbours as transparent
    // black.
    ApplyColourKey(pic.bgra, colorKey);
    // Pictures of a whole screen are megabytes: each level is handed on, not copied.
    std::vector<uint8_t> level = pic.width == w && pic.height == h
                                     ? std::move(pic.bgra)
                                     : ScalePixels(pic.bgra, pic.width, pic.height, w, h, FilterKind(filter));
    if (!HasAlpha(format)) ForceOpaque(level);
    uint32_t lw = w, lh = h;
    // A DEFAULT mip filter means BOX. Any filter other than NONE fills the lower levels by box
    // halving.
    bool fillMips = FilterKind(mipFilter == D3DX_DEFAULT ? D3DX_FILTER_BOX : mipFilter) != D3DX_FILTER_NONE;
    // The loop runs over the levels actually created. For example, 512x256 is followed by 256x128,
    // then 128x64, and so on.
    for (uint32_t l = 0; l < t->levels; ++l) {
        // The lower levels stay as created without a mip filter.
        bool next = fillMips && l + 1 < t->levels;
        // The next level is computed before this one is moved into the texture.
        std::vector<uint8_t> half = next ? BoxHalve(level, lw, lh) : std::vector<uint8_t>();
        WriteLevel(t, l, std::move(level));
        if (!next) break;
        level = std::move(half);
        lw = std::max(1u, lw / 2);
        lh = std::max(1u, lh / 2);
    }
    // One GL error check covers all the uploads above. On an error the new texture is released and
    // nothing is returned.
    if (TakeGlError()) {
        t->Release();
        return D3DERR_INVALIDCALL;
    }
    *texture = t;
    return D3D_OK;
}

HRESULT D3DXSaveSurfaceToFileInMemory(D3DXBuffer** buffer, D3DXIMAGE_FILEFORMAT format, Direct3DSurface9* surface,
                                      const PALETTEENTRY* palette, const RECT* rect)
{
    if (!buffer || !surface) return D3DERR_INVALIDCALL;
    *buffer = nullptr;
    // PNG is the only output format.
    if (format != D3DXIFF_PNG) return D3DERR_INVALIDCALL;
    const D3DSURFACE_DESC& d = surface->desc;
    RECT r = rect ? *rect : RECT{0, 0, int32_t(d.Width), int32_t(d.Height)};
    if (!ValidRect(r, d)) return D3DERR_INVALIDCALL;
    std::vector<uint8_t> all = SurfacePixels(surface);
    // A pixel count that doesn't match the surface's size is refused.
    if (all.size() != size_t(d.Width) * d.Height * 4) return D3DERR_INVALIDCALL;
    Picture pic;
    pic.width = uint32_t(r.right - r.left);
    pic.height = uint32_t(r.bottom - r.top);
    // The pixels are cropped only when a rectangle is given; otherwise the whole picture is moved,
    // not copied.
    pic.bgra = rect ? CropPixels(all, d.Width, r) : std::move(all);
    std::vector<uint8_t> file;
    // Alpha is written to the file only for a format that keeps it.
    if (!EncodePng(pic, HasAlpha(d.Format), &file)) return E_FAIL;
    auto* b = new D3DXBuffer;
    b->bytes = std::move(file);
    *buffer = b;
    return D3D_OK;
}

HRESULT D3DXLoadSurfaceFromSurface(Direct3DSurface9* dst, const PALETTEENTRY* dstPalette, const RECT* dstRect,
                                   Direct3DSurface9* src, const PALETTEENTRY* srcPalette, const RECT* srcRect,
                                   uint32_t filter, D3DCOLOR colorKey)
{
    if (!dst || !src) return D3DERR_INVALIDCALL;
    const D3DSURFACE_DESC &dd = dst->desc, &sd = src->desc;
    RECT dr = dstRect ? *dstRect : RECT{0, 0, int32_t(dd.Width), int32_t(dd.Height)};
    RECT sr = srcRect ? *srcRect : RECT{0, 0, int32_t(sd.Width), int32_t(sd.Height)};
    if (!ValidRect(dr, dd) || !ValidRect(sr, sd)) return D3DERR_INVALIDCALL;
    uint32_t kind = FilterKind(filter);
    bool sameSize = dr.right - dr.left == sr.right - sr.left && dr.bottom - dr.top == sr.bottom - sr.top;
    Direct3DTexture9* dt = dst->container;
    bool dstLockable = Lockable(dt);
    // Two surfaces count as the same storage when they share one GL texture and mip level, even if
    // they are different objects.
    bool sameStorage = src == dst || (GL(src).texture == GL(dst).texture && src->level == dst->level);

    // The show's every-frame path: nothing here asks the GL anything back (an error
    // query waits for the whole frame to be drawn). What could fail is ruled out
    // before: rectangles inside both surfaces, framebuffers complete when made,
    // source and destination apart (a blit within one picture is refused).
    if (!dstLockable && colorKey == 0 && !sameStorage && (sameSize || kind != D3DX_FILTER_NONE)) {
        // GPU copy between framebuffers; both keep row 0 at GL row 0.
        GLuint readFbo = SurfaceFramebuffer(src), drawFbo = SurfaceFramebuffer(dst);
        // Without a framebuffer for either surface, no blit can be done.
        if (!readFbo || !drawFbo) return D3DERR_INVALIDCALL;
        glBindFramebuffer(GL_READ_FRAMEBUFFER, readFbo);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, drawFbo);
        // A scissor left over from drawing would clip the blit, so it is switched off.
        glDisable(GL_SCISSOR_TEST);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        // Same-size copies and POINT use nearest, which copies texels exactly; scaling with any
        // other filter blends linearly.
        GLenum glFilter = sameSize || kind == D3DX_FILTER_POINT ? GL_NEAREST : GL_LINEAR;
        // The rectangles are passed unchanged, because both framebuffers keep row 0 at GL row 0.
        glBlitFramebuffer(sr.left, sr.top, sr.right, sr.bottom, dr.left, dr.top, dr.right, dr.bottom,
                          GL_COLOR_BUFFER_BIT, glFilter);
        if (GlStorageOf(sd.Format).impliedAlpha && !GlStorageOf(dd.Format).impliedAlpha) {
            // The source keeps no alpha of its own: what lands is opaque.
            glBindFramebuffer(GL_FRAMEBUFFER, drawFbo);
            glEnable(GL_SCISSOR_TEST);
            // The scissor limits the clear to the destination rectangle, and the colour mask
            // leaves only alpha writable, so only alpha becomes 1.
            glScissor(dr.left, dr.top, dr.right - dr.left, dr.bottom - dr.top);
            glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_TRUE);
            glClearColor(0, 0, 0, 1);
            glClear(GL_COLOR_BUFFER_BIT);
            glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
            glDisable(GL_SCISSOR_TEST);
        }
        // Binding GL_FRAMEBUFFER to 0 resets both the read and the draw bindings.
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        return D3D_OK;
    }

    // The CPU path takes the remaining cases: a colour key, shared storage, a lockable
    // destination, or a size change with the NONE filter.
    std::vector<uint8_t> all = SurfacePixels(src);
    if (all.size() != size_t(sd.Width) * sd.Height * 4) return D3DERR_INVALIDCALL;
    std::vector<uint8_t> part = CropPixels(all, sd.Width, sr);
    ApplyColourKey(part, colorKey);
    uint32_t dw = uint32_t(dr.right - dr.left), dh = uint32_t(dr.bottom - dr.top);
    // Same-size rectangles come back unchanged from ScalePixels.
    part = ScalePixels(part, uint32_t(sr.right - sr.left), uint32_t(sr.bottom - sr.top), dw, dh, kind);
    if (!HasAlpha(dd.Format)) ForceOpaque(part);
    if (dstLockable) {
        D3DLOCKED_RECT locked{};
        // Only the destination rectangle is locked. Rows are written at the lock's Pitch, which
        // can be wider than the rectangle.
        if (Failed(dt->LockRect(dst->level, &locked, &dr, 0))) return D3DERR_INVALIDCALL;
        for (uint32_t y = 0; y < dh; ++y)
            std::memcpy(static_cast<uint8_t*>(locked.pBits) + size_t(y) * size_t(locked.Pitch),
                        &part[size_t(y) * dw * 4], size_t(dw) * 4);
        dt->UnlockRect(dst->level);
    } else {
        // The upload goes to the containing texture if there is one, otherwise to the surface's
        // own GL texture.
        GLuint target = dt ? GL(dt).texture : GL(dst).texture;
        if (!target) return D3DERR_INVALIDCALL;
        UploadRect(target, dst->level, dd.Format, dr, part.data());
    }
    // This path has read the source back already (the GL has finished its work):
    // asking for errors costs nothing more, and a copy the GL refused is a failure.
    return TakeGlError() ? D3DERR_INVALIDCALL : D3D_OK;
}
