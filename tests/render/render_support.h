// Helpers of the render tests: pictures made in memory and pixels read back.
#pragma once
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/display.h"
#include "engine/render/sprite.h"
#include "engine/render/texture.h"
#include "platform/image_codec.h"

// A PNG file of width x height whose pixel (x, y) has the ARGB colour `colour(x, y)`.
inline std::vector<uint8_t> MakePng(uint32_t width, uint32_t height, const std::function<uint32_t(int, int)>& colour,
                                    bool withAlpha = true)
{
    Picture p;
    p.width = width;
    p.height = height;
    p.bgra.resize(size_t(width) * height * 4);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            uint32_t c = colour(int(x), int(y));
            uint8_t* o = &p.bgra[(size_t(y) * width + x) * 4];
            o[0] = uint8_t(c);
            o[1] = uint8_t(c >> 8);
            o[2] = uint8_t(c >> 16);
            o[3] = uint8_t(c >> 24);
        }
    std::vector<uint8_t> file;
    EncodePng(p, withAlpha, &file);
    return file;
}

// An effect of one pass over texture0 (and a float `level`): the full-target quad, the
// pass's states, and `body` as the fragment stage's main.
inline std::string OnePassEffect(const std::string& states, const std::string& body)
{
    return "@common\nuniform sampler2D texture0;\nuniform sampler2D texture0_level2;\nuniform sampler2D texture0_level4;\n"
           "uniform float level;\n@technique PostProcess\n@pass\n" + states +
           "@vertex\nin vec3 inPosition;\nin vec2 inTexCoord;\nout vec2 uv;\n"
           "void main() { gl_Position = vec4(inPosition, 1.0); uv = inTexCoord; }\n"
           "@fragment\nin vec2 uv;\nout vec4 outColor;\nvoid main() {\n" +
           body + "\n}\n";
}

inline uint32_t ArgbAt(const std::vector<uint8_t>& bgra, size_t index)
{
    return uint32_t(bgra[index * 4 + 3]) << 24 | uint32_t(bgra[index * 4 + 2]) << 16 |
           uint32_t(bgra[index * 4 + 1]) << 8 | bgra[index * 4];
}

// Texel (x, y) of a texture's top level as the card holds it (ARGB; alpha 0xFF without alpha).
inline uint32_t TexturePixel(Handle texture, int x, int y)
{
    TextureRecord* t = FindTexture(texture);
    if (!t || !t->texture) return 0xDEADBEEF;
    Direct3DSurface9* s = nullptr;
    t->texture->GetSurfaceLevel(0, &s);
    RECT r{x, y, x + 1, y + 1};
    std::vector<uint8_t> p = ReadSurfacePixels(s, &r);
    s->Release();
    return p.size() == 4 ? ArgbAt(p, 0) : 0xDEADBEEF;
}

// A managed w x h texture of `format` whose texel (x, y) is texel(x, y) (ARGB); nullptr
// when it cannot be made.
template <class Texel>
Direct3DTexture9* MakeTexture(uint32_t w, uint32_t h, D3DFORMAT format, Texel texel)
{
    Direct3DTexture9* t = nullptr;
    if (Device->CreateTexture(w, h, 1, 0, format, D3DPOOL_MANAGED, &t) != D3D_OK) return nullptr;
    D3DLOCKED_RECT locked{};
    if (t->LockRect(0, &locked, nullptr, 0) != D3D_OK) {
        t->Release();
        return nullptr;
    }
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            uint32_t argb = texel(x, y);
            std::memcpy(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch + x * 4, &argb, 4);
        }
    t->UnlockRect(0);
    return t;
}

// Each channel of two ARGB colours within `tolerance`.
inline bool ColourNear(uint32_t a, uint32_t b, int tolerance = 2)
{
    for (int shift = 0; shift < 32; shift += 8) {
        int d = int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF);
        if (d > tolerance || d < -tolerance) return false;
    }
    return true;
}

inline void RunSpritePass()
{
    Device->BeginScene();
    RenderSprites();
    Device->EndScene();
}
