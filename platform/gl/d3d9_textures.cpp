// Textures: creation, levels, locks of managed levels and their GL storage.
#include <algorithm>

#include "platform/d3d9.h"
#include "platform/gl/d3d9_gl.h"

using namespace gl_layer;

// A texture's storage in the current context: every level allocated, the written
// levels of a managed texture given back from their kept bytes.
void gl_layer::MakeTextureStorage(Direct3DTexture9* t)
{
    glGenTextures(1, &GL(t).texture);
    glBindTexture(GL_TEXTURE_2D, GL(t).texture);
    // Sampling is capped at the last allocated level.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, GLint(t->levels - 1));
    for (uint32_t l = 0; l < t->levels; ++l) {
        const D3DSURFACE_DESC& d = t->surfaces[l]->desc;
        AllocateTextureLevel(l, t->format, d.Width, d.Height);
        // Kept bytes exist only for levels unlocked while the context could be lost, so they are
        // restored after it is rebuilt.
        if (l < GL(t).keptLevels.size() && !GL(t).keptLevels[l].empty()) {
            std::vector<uint8_t> bytes = GL(t).keptLevels[l]; // the upload takes its bytes
            UploadTextureLevel(GL(t).texture, l, t->format, d.Width, d.Height, &bytes);
        }
        // Every level surface shares the texture's GL name; SurfaceFramebuffer attaches that name
        // at the surface's level.
        GL(t->surfaces[l]).texture = GL(t).texture;
    }
}

// Levels of a full chain down to 1x1 for a top level of this size.
static uint32_t FullMipChainLength(uint32_t width, uint32_t height)
{
    // The count grows while either side still halves to a nonzero value. For 8x2: n=1 gives 4|1,
    // n=2 gives 2|0, n=3 gives 1|0, and n=4 gives 0|0, so 4 levels: 8x2, 4x1, 2x1 and 1x1.
    uint32_t n = 1;
    while ((width >> n) || (height >> n)) ++n;
    return n;
}

HRESULT Direct3DDevice9::CreateTexture(uint32_t w, uint32_t h, uint32_t levelCount, uint32_t use, D3DFORMAT format,
                                       D3DPOOL texPool, Direct3DTexture9** out)
{
    if (!out) return D3DERR_INVALIDCALL;
    *out = nullptr;
    if (w == 0 || h == 0 || w > MaxTextureSide || h > MaxTextureSide) return D3DERR_INVALIDCALL;
    if (format != D3DFMT_A8R8G8B8 && format != D3DFMT_X8R8G8B8 && format != D3DFMT_R8G8B8) return D3DERR_INVALIDCALL;
    if ((use & D3DUSAGE_RENDERTARGET) && texPool != D3DPOOL_DEFAULT) return D3DERR_INVALIDCALL;
    const uint32_t full = FullMipChainLength(w, h);
    // A level count of 0, or one larger than the full chain, means the full chain.
    if (levelCount == 0 || levelCount > full) levelCount = full;
    // Render-target textures have a single level.
    if (use & D3DUSAGE_RENDERTARGET) levelCount = 1;

    auto* t = new Direct3DTexture9;
    t->device = this;
    t->width = w;
    t->height = h;
    t->levels = levelCount;
    t->usage = use;
    t->format = format;
    t->pool = texPool;
    for (uint32_t l = 0; l < levelCount; ++l) {
        auto* s = new Direct3DSurface9;
        s->device = this;
        s->container = t;
        s->level = l;
        // Each level halves the one above, never below 1. A 5x3 texture's level 2 is 1x1.
        s->desc = D3DSURFACE_DESC{format, D3DRTYPE_SURFACE, use, texPool, std::max(1u, w >> l), std::max(1u, h >> l)};
        t->surfaces.push_back(s);
    }
    MakeTextureStorage(t);
    GL(this).textures.push_back(t);
    // Only textures outside the default pool get CPU level buffers. LockRect fails on default-pool
    // textures because their levelBytes is empty.
    if (texPool != D3DPOOL_DEFAULT) {
        t->levelBytes.resize(levelCount);
        t->levelWritten.assign(levelCount, 0);
    }
    if (texPool == D3DPOOL_DEFAULT) ++State(this).liveDefaultPoolResources;
    // On a GL error, Release runs the destructor, which also undoes the registration and the
    // default-pool count made above.
    if (GLenum err = TakeGlError()) {
        t->Release();
        return err == GL_OUT_OF_MEMORY ? D3DERR_OUTOFVIDEOMEMORY : D3DERR_INVALIDCALL;
    }
    *out = t;
    return D3D_OK;
}

Direct3DTexture9::~Direct3DTexture9()
{
    for (Direct3DSurface9* s : surfaces) {
        // With the container cleared, the surface's own release goes to its base count instead of
        // back to this texture.
        s->container = nullptr;
        GL(s).texture = 0; // the texture's own name is deleted below
        s->PlatformObject::Release();
    }
    if (GL(this).texture) glDeleteTextures(1, &GL(this).texture);
    if (pool == D3DPOOL_DEFAULT && device) --State(device).liveDefaultPoolResources;
    if (device) std::erase(GL(device).textures, this);
    delete gl;
}

HRESULT Direct3DTexture9::GetLevelDesc(uint32_t level, D3DSURFACE_DESC* desc) const
{
    if (!desc || level >= levels) return D3DERR_INVALIDCALL;
    *desc = surfaces[level]->desc;
    return D3D_OK;
}

HRESULT Direct3DTexture9::GetSurfaceLevel(uint32_t level, Direct3DSurface9** surface)
{
    if (!surface || level >= levels) return D3DERR_INVALIDCALL;
    // Levels count through their texture, so the texture gains the reference the caller will
    // release.
    AddRef();
    *surface = surfaces[level];
    return D3D_OK;
}

std::vector<uint8_t> Direct3DTexture9::LevelPixels(uint32_t level)
{
    if (level >= levels || levelBytes.size() <= level) return {};
    // Bytes of a level being locked come first. A written level is read back from GL. Anything
    // else is blank.
    if (!levelBytes[level].empty()) return levelBytes[level];
    if (levelWritten[level]) {
        std::vector<uint8_t> read = ReadSurfacePixels(surfaces[level]);
        if (!read.empty()) return read;
    }
    const D3DSURFACE_DESC& d = surfaces[level]->desc;
    // A level never written reads as transparent black (opaque for formats without alpha).
    std::vector<uint8_t> out(size_t(d.Width) * d.Height * 4, 0);
    // Formats other than A8R8G8B8 have their alpha bytes set to 0xFF.
    if (format != D3DFMT_A8R8G8B8)
        for (size_t i = 3; i < out.size(); i += 4) out[i] = 0xFF;
    return out;
}

HRESULT Direct3DTexture9::LockRect(uint32_t level, D3DLOCKED_RECT* locked, const RECT* rect, uint32_t flags)
{
    if (!locked || level >= levels || levelBytes.size() <= level) return D3DERR_INVALIDCALL;
    const D3DSURFACE_DESC& d = surfaces[level]->desc;
    RECT r = rect ? *rect : RECT{0, 0, int32_t(d.Width), int32_t(d.Height)};
    if (r.left < 0 || r.top < 0 || r.right > int32_t(d.Width) || r.bottom > int32_t(d.Height) || r.left >= r.right ||
        r.top >= r.bottom)
        return D3DERR_INVALIDCALL;
    // A lock fills the level's CPU copy only if it is not already held.
    if (levelBytes[level].empty()) levelBytes[level] = LevelPixels(level);
    locked->Pitch = int32_t(d.Width * 4);
    // The pitch is the full level row and pBits points at the rectangle's corner. For width 16,
    // left 2 and top 3, the offset is 3·64 + 2·4 = 200.
    locked->pBits = levelBytes[level].data() + size_t(r.top) * d.Width * 4 + size_t(r.left) * 4;
    return D3D_OK;
}

HRESULT Direct3DTexture9::UnlockRect(uint32_t level)
{
    if (level >= levels || levelBytes.size() <= level || levelBytes[level].empty()) return D3DERR_INVALIDCALL;
    const D3DSURFACE_DESC& d = surfaces[level]->desc;
    // A copy is kept only when contexts can be lost, so that MakeTextureStorage can restore the
    // level.
    if (GlContextCanBeLost) {
        GL(this).keptLevels.resize(levels);
        GL(this).keptLevels[level] = levelBytes[level];
    }
    UploadTextureLevel(GL(this).texture, level, format, d.Width, d.Height, &levelBytes[level]); // gone below
    // Once marked written, later reads of this level come from GL.
    levelWritten[level] = 1;
    // Swapping frees the buffer's memory. An empty buffer also marks the level as unlocked, so a
    // second unlock fails.
    std::vector<uint8_t>().swap(levelBytes[level]);
    return D3D_OK;
}
