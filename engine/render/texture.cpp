/*
 * Keeps TextureList, whose records each own one Direct3D texture, and fills it from three sources:
 * off-screen images turned into an in-memory 32-bit BMP and loaded into the managed pool, picture
 * files already in memory, and default-pool render targets sized from the back buffer. Every
 * successful creation registers the module's reset callbacks through JoinReset, then copies the
 * top level's format and size into the record with TakeTopLevel. Around a device reset the render
 * targets are released and later re-created empty from the format and size stored in their
 * records. ReleaseAllTextures drops every texture, managed ones included. Size queries read the
 * level descriptions of the live texture.
 */
#include "engine/render/texture.h"

#include <cstring>

#include "engine/core/display.h"
#include "engine/core/registry.h"
#include "engine/render/render_target.h"
#include "platform/byte_order.h"
#include "platform/d3dx_texture.h"
#include "platform/offscreen_image.h"

namespace {


// Render targets die with the device: released before a reset, made again (empty) after it.
void ReleaseRenderTargets()
{
    // Render target 0 is switched back to the back buffer and every texture stage is unbound
    // first, so the device no longer holds any default-pool target when its texture is released
    // below.
    if (!Device) return;
    Direct3DSurface9 *bb = nullptr, *target = nullptr;
    if (!Failed(Device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb))) {
        if (!Failed(Device->GetRenderTarget(0, &target))) {
            if (target != bb) Device->SetRenderTarget(0, bb);
            target->Release();
        }
        bb->Release();
    }
    for (uint32_t stage = 0; stage < TextureStageCount; ++stage) Device->SetTexture(stage, nullptr);
    ReleaseEffectTargets();
    ListReset(TextureList);
    while (TextureRecord* t = ListNext<TextureRecord>(TextureList))
        if (t->renderTarget && t->texture) {
            t->texture->Release();
            t->texture = nullptr;
        }
}

void RecreateRenderTargets()
{
    if (!Device) return;
    ListReset(TextureList);
    // Only records flagged as render targets whose texture was released are remade, with one level
    // and the format, width and height stored in the record; a failed creation leaves the texture
    // null.
    while (TextureRecord* t = ListNext<TextureRecord>(TextureList))
        if (t->renderTarget && !t->texture)
            D3DXCreateTexture(Device, uint32_t(t->width), uint32_t(t->height), 1, D3DUSAGE_RENDERTARGET,
                              D3DFORMAT(t->format), D3DPOOL_DEFAULT, &t->texture);
}

void ReleaseAllTextures()
{
    ReleaseEffectTargets();
    // Unlike ReleaseRenderTargets this also releases managed textures and clears every pointer, so
    // the size queries return 0 afterwards.
    ListReset(TextureList);
    while (TextureRecord* t = ListNext<TextureRecord>(TextureList)) {
        if (t->texture) t->texture->Release();
        t->texture = nullptr;
    }
}

// Called after each successful creation; the three callbacks are registered under RESET_TEXTURES.
void JoinReset() { JoinDeviceReset(RESET_TEXTURES, ResetParticipant{ReleaseRenderTargets, RecreateRenderTargets, ReleaseAllTextures}); }

// Stores format and size of the record's top level.
void TakeTopLevel(TextureRecord* t)
{
    D3DSURFACE_DESC d{};
    t->texture->GetLevelDesc(0, &d);
    t->format = int32_t(d.Format);
    t->width = int32_t(d.Width);
    t->height = int32_t(d.Height);
}

} // namespace

TextureRecord* FindTexture(Handle texture) { return FindRecord<TextureRecord>(TextureList, texture); }

Handle CreateTextureFromImage(int32_t image) { return CreateTextureFromImageEx(image, 0, 0, 0); }

Handle CreateTextureFromImageEx(int32_t image, int32_t flip, int32_t alpha, int32_t mipLevels)
{
    return BuildImageTexture(image, flip, alpha, mipLevels);
}

Handle CreateScreenTexture() { return CreateRenderTexture(0, 0, 0, 0); }

Handle CreateRenderTexture(int32_t maxWidth, int32_t maxHeight, int32_t mode, int32_t format)
{
    if (!Device) return 0;
    // Each failure after ListAdd calls ListDeleteCurrent before returning 0.
    TextureRecord* t = ListAdd<TextureRecord>(TextureList);
    if (!t) return 0;
    Direct3DSurface9* bb = nullptr;
    if (Failed(Device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb))) {
        ListDeleteCurrent(TextureList);
        return 0;
    }
    D3DSURFACE_DESC d{};
    bb->GetDesc(&d);
    bb->Release();
    int32_t width = int32_t(d.Width), height = int32_t(d.Height);
    // Example: a 1280 x 720 back buffer with mode 1 and a 512 x 512 limit gives a 512 x 512
    // target; with mode 0 the limits are ignored.
    if (mode != 0) {
        if (maxWidth < width) width = maxWidth;
        if (maxHeight < height) height = maxHeight;
    }
    D3DFORMAT f = mode == 2 ? D3DFORMAT(format) : d.Format;
    // A side of 0 is made 1 texel long by the creation call; a negative one is refused.
    if (width < 0 || height < 0 ||
        Failed(D3DXCreateTexture(Device, uint32_t(width), uint32_t(height), 1, D3DUSAGE_RENDERTARGET, f,
                                 D3DPOOL_DEFAULT, &t->texture))) {
        ListDeleteCurrent(TextureList);
        return 0;
    }
    // TakeTopLevel stores the created format and size, then the requested width and height
    // overwrite the size, so a side asked as 0 is recorded as 0, and that is what
    // RecreateRenderTargets passes after a reset.
    JoinReset();
    TakeTopLevel(t);
    t->renderTarget = 1;
    t->width = width;
    t->height = height;
    return HandleOf(t);
}

bool BuildImageBitmap(int32_t image, int32_t flip, std::vector<uint8_t>* file)
{
    if (!ImageExists(image)) return false;
    uint32_t width = uint32_t(ImageWidth(image)), height = uint32_t(ImageHeight(image));
    BITMAPINFOHEADER read{};
    read.biSize = 40;
    read.biWidth = int32_t(width);
    read.biHeight = flip == 0 ? int32_t(height) : -int32_t(height);
    read.biPlanes = 1;
    read.biBitCount = 32;
    read.biCompression = BI_RGB;
    // With 4 bytes per texel a row is always a multiple of 4, so padding is 0: a 3 x 2 image gives
    // rows of 12 bytes, dataSize 24 and a file of 78 bytes.
    uint32_t rowLength = width * 32 / 8, padding = (4 - rowLength % 4) % 4;
    uint32_t dataSize = (rowLength + padding) * height;
    file->assign(54 + size_t(dataSize), 0);
    uint8_t* h = file->data();
    // The 14-byte file header (signature, file size, pixel offset 54) comes first, then the
    // 40-byte info header.
    WriteLe16(h + 0, 0x4D42);
    WriteLe32(h + 2, 54 + dataSize);
    WriteLe32(h + 10, 54);
    WriteLe32(h + 14, 40);
    WriteLe32(h + 18, width);
    WriteLe32(h + 22, height); // always bottom-up
    WriteLe16(h + 26, 1);
    WriteLe16(h + 28, 32);
    WriteLe32(h + 30, 0);
    WriteLe32(h + 34, dataSize);
    // GetImageBits fills the pixel area following `read`, whose negative height for a nonzero flip
    // asks for top-down rows.
    GetImageBits(image, 0, height, h + 54, &read, DIB_RGB_COLORS);
    return true;
}

Handle BuildImageTexture(int32_t image, int32_t flip, int32_t alpha, int32_t mipLevels)
{
    D3DFORMAT format = alpha == 1 ? D3DFMT_A8R8G8B8 : D3DFMT_R8G8B8;
    uint32_t levels = mipLevels < 0 || mipLevels > 10 ? D3DX_FROM_FILE : uint32_t(mipLevels);
    if (!Device) return 0;
    std::vector<uint8_t> file;
    if (!BuildImageBitmap(image, flip, &file)) return 0;
    TextureRecord* t = ListAdd<TextureRecord>(TextureList);
    if (!t) return 0;
    if (Failed(D3DXCreateTextureFromFileInMemoryEx(Device, file.data(), uint32_t(file.size()),
                                                   uint32_t(ImageWidth(image)), uint32_t(ImageHeight(image)), levels,
                                                   0, format, D3DPOOL_MANAGED, D3DX_FILTER_TRIANGLE, D3DX_DEFAULT, 0,
                                                   nullptr, nullptr, &t->texture))) {
        ListDeleteCurrent(TextureList);
        return 0;
    }
    JoinReset();
    TakeTopLevel(t);
    return HandleOf(t);
}

Handle LoadTextureFromMemory(const void* data, int32_t size, int32_t mipLevels)
{
    if (mipLevels < 0 || mipLevels > 10) mipLevels = 0;
    if (!Device || !data || size <= 0) return 0;
    D3DXIMAGE_INFO info{};
    // The file's own width and height are read first, so the texture is made at that size.
    if (Failed(D3DXGetImageInfoFromFileInMemory(data, uint32_t(size), &info))) return 0;
    TextureRecord* t = ListAdd<TextureRecord>(TextureList);
    if (!t) return 0;
    if (Failed(D3DXCreateTextureFromFileInMemoryEx(Device, data, uint32_t(size), info.Width, info.Height,
                                                   uint32_t(mipLevels), 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                                                   D3DX_FILTER_TRIANGLE, D3DX_FILTER_NONE, 0xFF000000, &info, nullptr,
                                                   &t->texture))) {
        ListDeleteCurrent(TextureList);
        return 0;
    }
    JoinReset();
    TakeTopLevel(t);
    return HandleOf(t);
}

static int32_t TextureLevelDesc(Handle texture, int32_t level, D3DSURFACE_DESC* desc)
{
    TextureRecord* t = FindTexture(texture);
    // Negative levels are refused here, and a level past the end of the chain fails GetLevelDesc,
    // so both give 0 to the size queries.
    if (!t || !t->texture || level < 0) return 0;
    return Failed(t->texture->GetLevelDesc(uint32_t(level), desc)) ? 0 : 1;
}

int32_t GetTextureLevelWidth(Handle texture, int32_t level)
{
    D3DSURFACE_DESC d{};
    return TextureLevelDesc(texture, level, &d) ? int32_t(d.Width) : 0;
}

int32_t GetTextureLevelHeight(Handle texture, int32_t level)
{
    D3DSURFACE_DESC d{};
    return TextureLevelDesc(texture, level, &d) ? int32_t(d.Height) : 0;
}

int32_t TextureWidth(Handle texture) { return GetTextureLevelWidth(texture, 0); }
int32_t TextureHeight(Handle texture) { return GetTextureLevelHeight(texture, 0); }
