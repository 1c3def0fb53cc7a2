// Texture utilities in the shape of D3DX 9: textures from PNG/BMP files in
// memory (with scaling, mip chains, format conversion and a colour key), PNG
// encoding of a surface, and scaled surface-to-surface copies.
#pragma once
#include <cstddef>

#include "platform/d3d9.h"
#include "platform/d3dx_buffer.h"

constexpr uint32_t D3DX_DEFAULT = 0xFFFFFFFFu;
constexpr uint32_t D3DX_DEFAULT_NONPOW2 = 0xFFFFFFFEu;
constexpr uint32_t D3DX_FROM_FILE = 0xFFFFFFFDu;
constexpr D3DFORMAT D3DFMT_FROM_FILE = D3DFORMAT(0xFFFFFFFDu);

// Filters: the low byte picks the kind, the rest are flags (dither etc., ignored).
enum : uint32_t {
    D3DX_FILTER_NONE = 1,
    D3DX_FILTER_POINT = 2,
    D3DX_FILTER_LINEAR = 3,
    D3DX_FILTER_TRIANGLE = 4,
    D3DX_FILTER_BOX = 5,
    D3DX_FILTER_DITHER = 0x80000,
};

enum D3DXIMAGE_FILEFORMAT : uint32_t { D3DXIFF_BMP = 0, D3DXIFF_JPG = 1, D3DXIFF_TGA = 2, D3DXIFF_PNG = 3 };

struct D3DXIMAGE_INFO {
    uint32_t Width, Height, Depth, MipLevels;
    D3DFORMAT Format;
    D3DRESOURCETYPE ResourceType;
    D3DXIMAGE_FILEFORMAT ImageFileFormat;
};

struct PALETTEENTRY {
    uint8_t peRed, peGreen, peBlue, peFlags;
};

// Creates an empty texture. Width/height 0 or D3DX_DEFAULT give 256; mipLevels 0
// or D3DX_DEFAULT give a full chain (render targets always have one level).
HRESULT D3DXCreateTexture(Direct3DDevice9* device, uint32_t width, uint32_t height, uint32_t mipLevels, uint32_t usage,
                          D3DFORMAT format, D3DPOOL pool, Direct3DTexture9** texture);

// Size, levels and format of a PNG or BMP file in memory (D3DXERR_INVALIDDATA-like failure otherwise).
HRESULT D3DXGetImageInfoFromFileInMemory(const void* data, uint32_t size, D3DXIMAGE_INFO* info);

// Creates a texture from a PNG or BMP file in memory.
// width/height: 0 or D3DX_DEFAULT = the file's, rounded up to a power of two;
//   D3DX_DEFAULT_NONPOW2 or D3DX_FROM_FILE = the file's exactly; else as given
//   (the picture is scaled with `filter`).
// mipLevels: 0 or D3DX_DEFAULT = full chain; D3DX_FROM_FILE = as the file (1).
// format: A8R8G8B8, X8R8G8B8 or R8G8B8; D3DFMT_UNKNOWN / D3DFMT_FROM_FILE = the file's.
// filter / mipFilter: D3DX_FILTER_* (D3DX_DEFAULT = triangle / box). Levels below
//   the top are box-filtered, except with D3DX_FILTER_NONE, which leaves them empty.
// colorKey: nonzero = every texel exactly equal to it (as ARGB, opaque for files
//   without alpha) becomes transparent black 0x00000000.
// srcInfo (optional) receives the file's description. Palettes are not used.
HRESULT D3DXCreateTextureFromFileInMemoryEx(Direct3DDevice9* device, const void* data, uint32_t size, uint32_t width,
                                            uint32_t height, uint32_t mipLevels, uint32_t usage, D3DFORMAT format,
                                            D3DPOOL pool, uint32_t filter, uint32_t mipFilter, D3DCOLOR colorKey,
                                            D3DXIMAGE_INFO* srcInfo, PALETTEENTRY* palette,
                                            Direct3DTexture9** texture);

// Encodes a surface (or `rect` of it) as a file in memory; only D3DXIFF_PNG is offered.
HRESULT D3DXSaveSurfaceToFileInMemory(D3DXBuffer** buffer, D3DXIMAGE_FILEFORMAT format, Direct3DSurface9* surface,
                                      const PALETTEENTRY* palette, const RECT* rect);

// Copies `srcRect` of `src` (whole when null) into `dstRect` of `dst` (whole when
// null), scaling when the sizes differ: D3DX_FILTER_NONE/POINT take the nearest
// texel, every other filter (and D3DX_DEFAULT) interpolates linearly. colorKey as above.
HRESULT D3DXLoadSurfaceFromSurface(Direct3DSurface9* dst, const PALETTEENTRY* dstPalette, const RECT* dstRect,
                                   Direct3DSurface9* src, const PALETTEENTRY* srcPalette, const RECT* srcRect,
                                   uint32_t filter, D3DCOLOR colorKey);

// Pixels of a surface, top row first, B,G,R,A (alpha 0xFF for formats without
// alpha): the CPU copy of a managed level, or read back from GL. Empty on failure.
std::vector<uint8_t> SurfacePixels(Direct3DSurface9* surface);
